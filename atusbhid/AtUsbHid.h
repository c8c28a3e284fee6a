/* The board library's C interface. Two implementations export exactly these names:
 * atusbhid/hidapi (real boards) and atusbhid/sim (a simulated board). Each is built as
 * libAtUsbHid.so (AtUsbHid.dll on Windows) in its own directory; the program picks one through
 * the library search path.
 *
 * Results are tested on their lowest byte only: nonzero means success. No function throws,
 * and none takes ownership of a buffer passed to it.
 *
 * Reports are the board's 8-byte IN and OUT reports, passed without a report-ID byte.
 * The board has one device at a time: findHidDevice opens it, closeDevice or the next
 * findHidDevice closes it. Before findHidDevice succeeded, and after the board was lost, the
 * report functions return 0 at once and touch no buffer.
 *
 * Blocking: the hidapi library blocks in readData (up to 100 ms), in writeData (while the kernel
 * hands the report to the USB stack, normally a millisecond or two) and briefly in
 * findHidDevice when the device list is read again; every other call returns at once. The
 * simulated library never waits: an answer is queued the moment its command is written.
 *
 * Threads: the simulated library serialises every call; the hidapi library expects its calls
 * from one thread at a time (on Windows it keeps a hidden window on a thread of its own, which
 * only notes that devices came or went). */
#ifndef ATUSBHID_H
#define ATUSBHID_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
/* AtUsbHid.dll's exports are listed in the module-definition file the build makes from this header. */
#define ATUSBHID_API
#else
#define ATUSBHID_API __attribute__((visibility("default")))
#endif

/* The environment variable naming the one board the hidapi library opens: a hidraw node (or a
 * link to one) on Linux, a device-interface path on Windows. Unset: the first board found. */
#define ATUSBHID_DEVICE_VARIABLE "QTX4720_DEVICE"

/** @brief Open the first board with these identifiers.
 *
 * Opens the first HID device whose vendor and product identifiers both match exactly (0 is no
 * wildcard). The hidapi library closes whatever is open first; the simulated library keeps its
 * board open when asked for other identifiers. The hidapi library opens only the node
 * named by QTX4720_DEVICE when that is set (see README.md), answers from a cached device list
 * refreshed on udev events (Windows: on HID device-interface arrivals and removals; once a
 * second when neither can be had), and writes one line to standard error the first time the
 * board is present but its node may not be opened (Linux). The program calls
 * it about every 10 ms while no board is open.
 *
 * @returns nonzero: found and opened; 0: no such board (or it could not be opened). */
ATUSBHID_API int findHidDevice(unsigned int vendorId, unsigned int productId);

/** @brief Close the open board. Safe when nothing is open and when called again.
 * Answers not read yet are dropped. */
ATUSBHID_API void closeDevice(void);

/** @brief Send one OUT report.
 *
 * @param report 8 bytes, read only. The hidapi library sends them
 *   after report ID 0 (9 bytes to hidapi) and first drops IN reports still queued without
 *   waiting (at most 32), so an answer that came after its read gave up is not taken for the
 *   answer to this command. A null pointer is refused (0) by the hidapi library; the simulated
 *   one needs the 8 bytes.
 * @returns nonzero: the whole report was sent; 0: nothing open, board lost, or a short or
 *   failed write. */
ATUSBHID_API int writeData(unsigned char *report);

/** @brief Take the next IN report.
 *
 * @param report room for 8 bytes; written only when the result is
 *   nonzero. A longer report is cut to its first 8 bytes; a shorter one is not stored.
 * @returns nonzero: a new IN report was stored; 0: none arrived in time, nothing open, or
 *   the board was lost (the buffer is then unchanged).
 *
 * Blocking: the hidapi library waits up to 100 ms for a report; the simulated library does
 * not wait at all (an answer is there at once after its command, or never). */
ATUSBHID_API int readData(unsigned char *report);

/** @brief The largest IN report in bytes, counting the report-ID byte (the board's 8 bytes
 * give 9). The hidapi library reads it from the report descriptor when the board is opened
 * and gives 0 while nothing is open or the descriptor could not be read; the simulated library
 * always gives 9 (a replayed recording: the recorded value). */
ATUSBHID_API int getInputReportLength(void);

/** @brief The largest OUT report in bytes, counted as getInputReportLength counts (9). */
ATUSBHID_API int getOutputReportLength(void);

/** @brief The largest feature report in bytes, counting the report-ID byte; 0 for this board,
 * which has none (and with nothing open). */
ATUSBHID_API int getFeatureReportLength(void);

/** @brief Send a feature report.
 *
 * @param report getFeatureReportLength() bytes, report[0] being the report ID.
 * @returns nonzero: sent; 0 when nothing is open or the device declares no feature report,
 *   so always 0 for this board. The simulated library always returns 0. */
ATUSBHID_API int setFeature(unsigned char *report);

/** @brief Ask for plug notifications for `window`.
 *
 * Linux: both libraries return nonzero and send none; the program polls with findHidDevice
 * instead, and `window` is not used.
 * Windows, hidapi library: registers `window`, an HWND of this process, for WM_DEVICECHANGE on
 * arrivals and removals of HID device interfaces (RegisterDeviceNotificationW with the interface
 * class of HidD_GetHidGuid). It also hooks the window's thread so that isMyDeviceNotification can
 * read each notification while it is delivered. Registering a window again changes nothing.
 * The simulated library behaves as on Linux.
 *
 * @returns nonzero: registered (Linux: always); 0: a null window, one of another process, or
 *   Windows refused. */
ATUSBHID_API int hidRegisterDeviceNotification(void *window);

/** @brief Undo hidRegisterDeviceNotification for `window`. Nothing for a window that is not
 * registered, and nothing at all on Linux. */
ATUSBHID_API void hidUnregisterDeviceNotification(void *window);

/** @brief Whether a window message `value` is a notification about the board.
 *
 * Linux: always 0, as no notifications are sent.
 * Windows, hidapi library: `value` is the lParam of a WM_DEVICECHANGE that a registered window is
 * handling, converted to unsigned long. Nonzero when it reports the arrival or removal of a HID
 * interface whose device-interface path names the board (VID_03EB and PID_2013, in any case).
 * In 64-bit Windows an unsigned long keeps only the low half of the address, so the library does
 * not read the structure through `value`: its hook read it before the window procedure ran, and
 * `value` finds that verdict. Call it while handling the message; any other value gives 0.
 * The simulated library always gives 0. */
ATUSBHID_API int isMyDeviceNotification(unsigned long value);

#ifdef __cplusplus
}
#endif

#endif
