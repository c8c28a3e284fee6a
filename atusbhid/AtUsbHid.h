/* The board library's C interface. Two implementations export exactly these names:
 * atusbhid/hidapi (real boards) and atusbhid/sim (a simulated board). Each is built as
 * libAtUsbHid.so in its own directory; the program picks one through the library search path.
 * Results are tested on their lowest byte only: nonzero means success. */
#ifndef ATUSBHID_H
#define ATUSBHID_H

#ifdef __cplusplus
extern "C" {
#endif

#define ATUSBHID_API __attribute__((visibility("default")))

ATUSBHID_API int findHidDevice(unsigned int vendorId, unsigned int productId); /* nonzero: found and opened */
ATUSBHID_API void closeDevice(void);
ATUSBHID_API int writeData(unsigned char *report); /* 8 bytes; nonzero: sent */
ATUSBHID_API int readData(unsigned char *report);  /* 8 bytes; nonzero: a new IN report was stored */
ATUSBHID_API int getInputReportLength(void);
ATUSBHID_API int getOutputReportLength(void);
ATUSBHID_API int getFeatureReportLength(void);
ATUSBHID_API int setFeature(unsigned char *report);
ATUSBHID_API int hidRegisterDeviceNotification(void *window);
ATUSBHID_API void hidUnregisterDeviceNotification(void *window);
ATUSBHID_API int isMyDeviceNotification(unsigned long value);

#ifdef __cplusplus
}
#endif

#endif
