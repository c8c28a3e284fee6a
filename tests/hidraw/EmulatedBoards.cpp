/*
 * Emulates USB HID boards in a umockdev testbed, each with a pty as its hidraw node and a SimBoard
 * that works out the answers. Plug builds the sysfs entries, the ioctl handler and the model; a
 * server thread then polls the master sides of the ptys, cuts the incoming bytes into writes and
 * sends, holds or drops each answer. m_mutex guards the board list and everything in it, so the
 * public calls and the server take turns. A byte through the wake pipe makes the server leave its
 * poll and rebuild its list after a board comes or goes.
 */
#include "EmulatedBoards.h"

#include <umockdev.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace hidraw {

// Given out both by the ioctls and as the sysfs report_descriptor, so the two views agree. It
// declares no report IDs, which is why a write starts with a 0 byte and an answer has no such
// prefix.
const std::vector<uint8_t> BOARD_DESCRIPTOR = {
    0x06, 0x00, 0xFF, // usage page: vendor
    0x09, 0x01, 0xA1, 0x01, // usage 1, application collection
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, // bytes 0..255, 8 bits each
    0x95, 0x08, 0x09, 0x01, 0x81, 0x02, // 8 of them: input
    0x95, 0x08, 0x09, 0x01, 0x91, 0x02, // 8 of them: output
    0xC0,
};

// Drift, noise and outliers are zero, and Plug gives the model a clock that stands at 0.0, so
// tests can expect fixed readings.
qtxsim::Scenario ModelScenario()
{
    qtxsim::Scenario scenario;
    std::string error;
    qtxsim::ParseScenario("x.base 1.0\nx.drift 0\ny.base -0.5\ny.drift 0\nnoise.sigma 0\nnoise.outlier 0 0\n",
                          scenario, error);
    return scenario;
}

namespace {

constexpr size_t WRITE_BYTES = 9; // report ID 0, then the OUT report

// Answers a node's ioctls as the hidraw driver does for the board; every other request fails.
struct NodeIoctl {
    // Must stay the first member: GObject and HandleIoctl cast between this base and NodeIoctl.
    UMockdevIoctlBase parent;
    unsigned vendorId;
    unsigned productId;
};
struct NodeIoctlClass {
    UMockdevIoctlBaseClass parent;
};

// Generates node_ioctl_get_type, which Plug uses, and expects node_ioctl_class_init and
// node_ioctl_init under exactly these names.
G_DEFINE_TYPE(NodeIoctl, node_ioctl, UMOCKDEV_TYPE_IOCTL_BASE)

template <typename T> T *Resolve(UMockdevIoctlClient *client)
{
    GError *error = nullptr;
    // sizeof(T) decides how much of the client's memory is resolved, so T must be the type that
    // the request's argument points to. An address that cannot be resolved gives null, and the
    // request then ends in ENOTTY.
    UMockdevIoctlData *data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(T), &error);
    if (!data) {
        g_clear_error(&error);
        return nullptr;
    }
    return reinterpret_cast<T *>(data->data);
}

gboolean HandleIoctl(UMockdevIoctlBase *base, UMockdevIoctlClient *client)
{
    const NodeIoctl *self = reinterpret_cast<NodeIoctl *>(base);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    bool answered = false;
    if (request == HIDIOCGRDESCSIZE) {
        if (int *size = Resolve<int>(client)) {
            *size = static_cast<int>(BOARD_DESCRIPTOR.size());
            answered = true;
        }
    } else if (request == HIDIOCGRDESC) {
        if (auto *descriptor = Resolve<hidraw_report_descriptor>(client)) {
            descriptor->size = static_cast<uint32_t>(BOARD_DESCRIPTOR.size());
            std::copy(BOARD_DESCRIPTOR.begin(), BOARD_DESCRIPTOR.end(), descriptor->value);
            answered = true;
        }
    } else if (request == HIDIOCGRAWINFO) {
        if (auto *info = Resolve<hidraw_devinfo>(client)) {
            info->bustype = 3; // BUS_USB
            // The hidraw fields are signed 16-bit, so an ID from 0x8000 up turns negative: 0x8001
            // is stored as -32767, and a reader has to cast it back to unsigned.
            info->vendor = static_cast<int16_t>(self->vendorId);
            info->product = static_cast<int16_t>(self->productId);
            answered = true;
        }
    }
    if (answered)
        umockdev_ioctl_client_complete(client, 0, 0);
    else
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
    // TRUE means the request has been dealt with, also when it was completed with an error; each
    // path above completes the client exactly once.
    return TRUE;
}

void node_ioctl_class_init(NodeIoctlClass *type) { type->parent.handle_ioctl = HandleIoctl; }
void node_ioctl_init(NodeIoctl *) {}

std::string Hex(const std::vector<uint8_t> &bytes)
{
    std::string text;
    // Two digits and the terminating null; the bytes 06 00 FF become "0600FF".
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

// The devices of one board, parent first, in umockdev's description format. The hidraw node's
// `device` link is what the class directory is read through (/sys/class/hidraw/hidrawN/device/).
std::string Description(int index, unsigned vendorId, unsigned productId, std::vector<std::string> &paths)
{
    char usb[64];
    char hid[64];
    // For index 0 with IDs 03EB and 2013 the USB device is 1-1, its interface 1-1:1.0, the HID
    // device 0003:03EB:2013.0001 and the node hidraw0.
    std::snprintf(usb, sizeof usb, "/devices/pci0000:00/0000:00:14.0/usb1/1-%d", index + 1);
    std::snprintf(hid, sizeof hid, "0003:%04X:%04X.%04X", vendorId, productId, index + 1);
    const std::string device = usb;
    const std::string interface = device + "/1-" + std::to_string(index + 1) + ":1.0";
    const std::string hidDevice = interface + "/" + hid;
    const std::string node = "hidraw" + std::to_string(index);
    const std::string nodeDevice = hidDevice + "/hidraw/" + node;
    // The order matters: Unplug walks it backwards to remove children first, and Uevent takes the
    // last entry as the hidraw device.
    paths = {device, interface, hidDevice, nodeDevice};

    char ids[32];
    std::snprintf(ids, sizeof ids, "0003:%08X:%08X", vendorId, productId);
    char vendor[8];
    char product[8];
    std::snprintf(vendor, sizeof vendor, "%04x", vendorId);
    std::snprintf(product, sizeof product, "%04x", productId);
    const std::string serial = "QTX" + std::to_string(index + 1);
    // The device link is relative to the node's own directory: three steps up lead past hidrawN,
    // hidraw and the HID device to the interface, and the HID name then leads back down.
    return "P: " + device + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + vendor +
           "\nA: idProduct=" + product + "\nA: manufacturer=Evaluation\nA: product=QTX4720 board\nA: serial=" +
           serial + "\nA: busnum=1\nA: devnum=" + std::to_string(index + 2) + "\nA: bcdDevice=0100\n\n" +
           "P: " + interface + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=00\n" +
           "A: bInterfaceClass=03\n\n" +
           "P: " + hidDevice + "\nE: SUBSYSTEM=hid\nE: HID_ID=" + ids + "\nE: HID_NAME=Evaluation QTX4720 board" +
           "\nE: HID_UNIQ=" + serial + "\nH: report_descriptor=" + Hex(BOARD_DESCRIPTOR) + "\n\n" +
           "P: " + nodeDevice + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/" + node + "\nA: dev=241:" +
           std::to_string(index) + "\nL: device=../../../" + hid + "\nN: " + node + "\n";
}

} // namespace

// Kept in m_boards after Unplug too, so a test can still read what a removed board received and
// sent. `incoming` holds bytes that do not yet make a whole write, `held` the answers waiting for
// ReleaseHeld.
struct EmulatedBoards::Board {
    std::string node;
    std::vector<std::string> paths; // sysfs paths below /sys, parent first
    int master = -1;
    bool plugged = true;
    Answering answering = Answering::AtOnce;
    std::unique_ptr<qtxsim::SimBoard> model;
    std::vector<uint8_t> incoming;
    std::vector<std::vector<uint8_t>> writes;
    std::vector<Report> answers;
    std::deque<Report> held;
    NodeIoctl *ioctl = nullptr;

    // Caller holds m_mutex. The report is listed before it is written, so it appears in `answers`
    // even if the write fails.
    void Answer(const Report &report)
    {
        answers.push_back(report);
        if (write(master, report.data(), report.size()) != static_cast<ssize_t>(report.size()))
            std::fprintf(stderr, "EmulatedBoards: %s: answer not written: %s\n", node.c_str(), std::strerror(errno));
    }
};

EmulatedBoards::EmulatedBoards() : m_testbed(umockdev_testbed_new())
{
    // Non-blocking on both ends: Wake cannot stall on a full pipe, and the server's drain loop
    // ends when the pipe is empty. Without a pipe the -1 is ignored by poll, and the server
    // notices changes at its one-second timeout.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
    // Started last, because Serve uses the pipe at once and without the lock.
    m_server = std::thread([this] { Serve(); });
}

EmulatedBoards::~EmulatedBoards()
{
    // The server must be joined before anything is released, since it uses the boards, the
    // testbed's ptys and the pipe until it returns.
    m_stop = true;
    Wake();
    m_server.join();
    for (auto &board : m_boards)
        if (board->ioctl)
            g_object_unref(board->ioctl);
    g_object_unref(m_testbed);
    for (int fd : m_wake)
        if (fd >= 0)
            close(fd);
}

// umockdev answers from its /sys check once per process: call it after the testbed exists.
bool EmulatedBoards::InMockEnvironment() const { return umockdev_in_mock_environment(); }

// Returns the node's path, or an empty string if the testbed refuses the description. Each call
// takes a new number, even one that fails, so a board plugged in again gets a different node. The
// lock is held throughout, so the server never sees a half-built board.
std::string EmulatedBoards::Plug(unsigned vendorId, unsigned productId)
{
    auto board = std::make_unique<Board>();
    std::lock_guard<std::mutex> lock(m_mutex);
    const int index = m_nextNode++;
    board->node = "/dev/hidraw" + std::to_string(index);
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, Description(index, vendorId, productId, board->paths).c_str(),
                                          &error)) {
        std::fprintf(stderr, "EmulatedBoards: %s\n", error->message);
        g_clear_error(&error);
        return std::string();
    }
    board->ioctl = static_cast<NodeIoctl *>(g_object_new(node_ioctl_get_type(), nullptr));
    board->ioctl->vendorId = vendorId;
    board->ioctl->productId = productId;
    if (!umockdev_testbed_attach_ioctl(m_testbed, board->node.c_str(), &board->ioctl->parent, &error)) {
        std::fprintf(stderr, "EmulatedBoards: %s\n", error->message);
        g_clear_error(&error);
    }
    // The pty carries reports, not text: no echo, no line editing, no translated bytes.
    board->master = umockdev_testbed_get_dev_fd(m_testbed, board->node.c_str());
    // With output translation on, a 0x0A in a command would arrive as 0x0D 0x0A, making ten bytes
    // of nine and shifting every later write.
    termios raw{};
    if (board->master >= 0 && tcgetattr(board->master, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(board->master, TCSANOW, &raw);
    }
    board->model = std::make_unique<qtxsim::SimBoard>(ModelScenario(), [] { return 0.0; });
    // The model is found under its own IDs, not the ones passed in, so a board plugged with
    // foreign IDs still has a working model behind it.
    board->model->Find(qtxsim::SimBoard::VENDOR_ID, qtxsim::SimBoard::PRODUCT_ID);
    const std::string node = board->node;
    m_boards.push_back(std::move(board));
    Wake();
    return node;
}

// Caller holds m_mutex. Unplugged boards are found as well; null means the node was never plugged.
EmulatedBoards::Board *EmulatedBoards::Find(const std::string &node)
{
    for (auto &board : m_boards)
        if (board->node == node)
            return board.get();
    return nullptr;
}

// Only sends the event for the hidraw device; the sysfs tree and the board's state stay as they
// are.
void EmulatedBoards::Uevent(const std::string &node, const char *action)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Board *board = Find(node))
        umockdev_testbed_uevent(m_testbed, ("/sys" + board->paths.back()).c_str(), action);
}

void EmulatedBoards::Unplug(const std::string &node)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Board *board = Find(node);
    if (!board || !board->plugged)
        return;
    // From here the server passes this board over, both when it builds its poll list and when it
    // hands out results.
    board->plugged = false;
    GError *error = nullptr;
    umockdev_testbed_detach_ioctl(m_testbed, node.c_str(), &error);
    g_clear_error(&error);
    // umockdev 0.17 leaves a removed device's children behind: remove them first.
    for (auto path = board->paths.rbegin(); path != board->paths.rend(); ++path)
        umockdev_testbed_remove_device(m_testbed, ("/sys" + *path).c_str());
    // umockdev 0.17 keeps the pty's entry in its map, and the next node to get the same pty
    // number would fail on it: the pty goes now, so its entry goes too.
    if (const char *pty = ptsname(board->master)) {
        // The map's file name is the pty's path with its slashes replaced: /dev/pts/5 becomes
        // _dev_pts_5.
        std::string entry = pty;
        std::replace(entry.begin(), entry.end(), '/', '_');
        gchar *root = umockdev_testbed_get_root_dir(m_testbed);
        unlink((std::string(root) + "/dev/.ptymap/" + entry).c_str());
        g_free(root);
    }
    // The testbed owns the pty's master side and closes it at its end; putting /dev/null at its
    // number closes the pty now (the open node hangs up) and leaves the testbed a number to close.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, board->master);
        close(null);
    }
    // The server's poll still holds the old master until it returns: the hangup happens only
    // then. Wait for the server to start its next round, so the node is hung up when this returns.
    const uint64_t round = m_round;
    Wake();
    m_served.wait_for(lock, std::chrono::seconds(5), [&] { return m_round > round; });
}

// Affects later opens only; a descriptor already open keeps working. A process with the file
// override capabilities, such as root, gets in despite mode 0, which WithoutFileOverride prevents.
void EmulatedBoards::DenyAccess(const std::string &node)
{
    gchar *root = umockdev_testbed_get_root_dir(m_testbed);
    // The testbed's node is a link to the pty; chmod follows it.
    chmod((std::string(root) + node).c_str(), 0);
    g_free(root);
}

// Applies to commands received from now on. Answers already held stay held until ReleaseHeld, even
// after a switch to AtOnce.
void EmulatedBoards::SetAnswering(const std::string &node, Answering answering)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Board *board = Find(node))
        board->answering = answering;
}

// Sends the oldest held answer, one per call; false means there was nothing to send.
bool EmulatedBoards::ReleaseHeld(const std::string &node)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Board *board = Find(node);
    if (!board || board->held.empty())
        return false;
    board->Answer(board->held.front());
    board->held.pop_front();
    return true;
}

void EmulatedBoards::Inject(const std::string &node, const Report &report)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Board *board = Find(node))
        board->Answer(report);
}

std::vector<std::vector<uint8_t>> EmulatedBoards::Writes(const std::string &node)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Board *board = Find(node);
    return board ? board->writes : std::vector<std::vector<uint8_t>>();
}

// `count` is the total since the board was plugged, not the number of new writes. On a timeout the
// list is shorter than `count`, so the caller should check its size; an unknown node returns an
// empty list at once.
std::vector<std::vector<uint8_t>> EmulatedBoards::WaitForWrites(const std::string &node, size_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_received.wait_for(lock, std::chrono::seconds(5), [&] {
        Board *board = Find(node);
        return !board || board->writes.size() >= count;
    });
    Board *board = Find(node);
    return board ? board->writes : std::vector<std::vector<uint8_t>>();
}

// Holds what was sent, including injected reports; a held answer appears only once it is released.
std::vector<Report> EmulatedBoards::Answers(const std::string &node)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Board *board = Find(node);
    return board ? board->answers : std::vector<Report>();
}

void EmulatedBoards::Wake()
{
    const char byte = 0;
    if (m_wake[1] >= 0 && write(m_wake[1], &byte, 1) < 0) {
        // Full: the server wakes anyway.
    }
}

void EmulatedBoards::Serve()
{
    while (!m_stop) {
        // Slot 0 is the wake pipe, so the boards' entries start at 1.
        std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}};
        {
            // Held only while the list is built: polling with the lock would block every public
            // call until something arrived.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_round;
            m_served.notify_all();
            for (auto &board : m_boards)
                if (board->plugged && board->master >= 0)
                    fds.push_back({board->master, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        if (fds[0].revents) {
            char drain[64];
            while (read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            // The list may have changed during the poll, so the descriptor is matched again
            // against boards that are still plugged.
            for (auto &board : m_boards)
                if (board->plugged && board->master == fds[i].fd)
                    Receive(*board);
        }
    }
}

// Caller holds m_mutex.
void EmulatedBoards::Receive(Board &board)
{
    uint8_t buffer[256];
    const ssize_t count = read(board.master, buffer, sizeof buffer);
    if (count <= 0)
        return;
    // A pty is a byte stream and keeps no write boundaries. If 20 bytes arrive together, they give
    // two writes of 9, and the last 2 wait here for the rest.
    board.incoming.insert(board.incoming.end(), buffer, buffer + count);
    while (board.incoming.size() >= WRITE_BYTES) {
        const std::vector<uint8_t> written(board.incoming.begin(), board.incoming.begin() + WRITE_BYTES);
        board.incoming.erase(board.incoming.begin(), board.incoming.begin() + WRITE_BYTES);
        board.writes.push_back(written);
        m_received.notify_all();
        // A write with another report ID is still recorded for the tests but gets no answer. The
        // model takes the 8 bytes after the ID.
        if (written[0] != 0 || !board.model->Write(written.data() + 1))
            continue;
        Report answer{};
        if (!board.model->Read(answer.data()))
            continue;
        // In any other mode the answer is dropped here, though the model has already processed the
        // command.
        if (board.answering == Answering::AtOnce)
            board.Answer(answer);
        else if (board.answering == Answering::Held)
            board.held.push_back(answer);
    }
}

WithoutFileOverride::WithoutFileOverride()
{
    // Process ID 0 means the calling thread, so threads already running keep their capabilities,
    // and the object must be destroyed on the thread that made it.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    m_effective = data[0].effective;
    // Both capabilities, numbers 1 and 2, lie in the first word: the mask clears 0x6, so 0x3F
    // becomes 0x39. The permitted set is left alone, which lets the destructor raise them again.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    m_changed = syscall(SYS_capset, &header, data) == 0;
}

WithoutFileOverride::~WithoutFileOverride()
{
    if (!m_changed)
        return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    data[0].effective = m_effective;
    syscall(SYS_capset, &header, data);
}

} // namespace hidraw
