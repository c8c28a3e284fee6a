// Boards on emulated hidraw nodes: a umockdev testbed with, for each board, a USB device, its
// HID interface, the hid device and its hidraw node, as the kernel lays them out in sysfs. The
// node's ioctls are answered here (the report descriptor and the raw info), its reads and writes
// through the pty umockdev puts behind a node: a thread takes each 9-byte write (report ID 0 and
// the OUT report) and answers from the simulated board's model, one IN report at a time.
//
// Works only in a process started under umockdev-wrapper; InMockEnvironment() tells.
#pragma once

#include "SimBoard.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace hidraw {

using Report = std::array<uint8_t, 8>;

// The board's report descriptor: vendor page, one 8-byte IN and one 8-byte OUT report.
extern const std::vector<uint8_t> BOARD_DESCRIPTOR;

// The model's scenario: no noise and no drift, so every run reads alike (X 1.0 pF, Y -0.5 pF).
qtxsim::Scenario ModelScenario();

enum class Answering {
    AtOnce, // the answer is written as soon as the command arrives
    Held,   // kept until ReleaseHeld
    Never,  // the board drops it
};

class EmulatedBoards {
public:
    EmulatedBoards();
    ~EmulatedBoards();
    EmulatedBoards(const EmulatedBoards &) = delete;
    EmulatedBoards &operator=(const EmulatedBoards &) = delete;

    // True when this process really sees the testbed instead of the machine's /sys and /dev.
    bool InMockEnvironment() const;

    // Plugs a device and returns its node. Every plug gets a new node (/dev/hidraw0, 1, ...), as
    // the kernel gives a board plugged back; the model starts afresh.
    std::string Plug(unsigned vendorId = qtx::VENDOR_ID, unsigned productId = qtx::PRODUCT_ID);
    // Sends the udev event of a plugged node ("add" or "remove").
    void Uevent(const std::string &node, const char *action);
    // Pulls the board: its devices leave sysfs (children first) and the node, and whoever still
    // holds the node open sees it hang up, as after an unplug.
    void Unplug(const std::string &node);
    // The node's permissions become 000 (only meaningful without CAP_DAC_OVERRIDE).
    void DenyAccess(const std::string &node);

    void SetAnswering(const std::string &node, Answering answering);
    // Writes the oldest held answer now; false when none is held.
    bool ReleaseHeld(const std::string &node);
    // Writes an IN report no command asked for.
    void Inject(const std::string &node, const Report &report);

    // Every write the node received, as written (report ID first).
    std::vector<std::vector<uint8_t>> Writes(const std::string &node);
    // As Writes, once at least `count` have arrived (they are taken on another thread), or after
    // a few seconds.
    std::vector<std::vector<uint8_t>> WaitForWrites(const std::string &node, size_t count);
    // The answers the node wrote, in order (held ones once released).
    std::vector<Report> Answers(const std::string &node);

private:
    struct Board;

    Board *Find(const std::string &node);
    void Serve();
    void Receive(Board &board);
    void Wake();

    UMockdevTestbed *m_testbed = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_received;
    // Counts the server's rounds (each a fresh poll over the plugged boards' masters).
    std::condition_variable m_served;
    uint64_t m_round = 0;
    std::vector<std::unique_ptr<Board>> m_boards;
    int m_nextNode = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_server;
};

// Makes the calling thread lose CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH for its life, so file
// permissions apply to it even as root; gives them back when destroyed.
class WithoutFileOverride {
public:
    WithoutFileOverride();
    ~WithoutFileOverride();
    WithoutFileOverride(const WithoutFileOverride &) = delete;
    WithoutFileOverride &operator=(const WithoutFileOverride &) = delete;

private:
    uint32_t m_effective = 0;
    bool m_changed = false;
};

} // namespace hidraw
