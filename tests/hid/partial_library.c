/* A stand-in board library with every entry point, built several times with some left out
 * (OMIT_WRITE_DATA, OMIT_FEATURE_LENGTH) to exercise the binding. */
int findHidDevice(unsigned int vendorId, unsigned int productId) { return vendorId == 0x03EB && productId == 0x2013; }
void closeDevice(void) {}
#ifndef OMIT_WRITE_DATA
int writeData(unsigned char *report) { return report != 0; }
#endif
int readData(unsigned char *report) { return report != 0; }
int hidRegisterDeviceNotification(void *window) { (void)window; return 1; }
void hidUnregisterDeviceNotification(void *window) { (void)window; }
int isMyDeviceNotification(unsigned long value) { (void)value; return 0; }
int setFeature(unsigned char *report) { (void)report; return 0; }
int getOutputReportLength(void) { return 8; }
int getInputReportLength(void) { return 8; }
#ifndef OMIT_FEATURE_LENGTH
int getFeatureReportLength(void) { return 0; }
#endif
