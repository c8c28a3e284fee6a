// A scripted device behind the hidapi seam. IN reports arrive at set times on a virtual clock
// that a read's time-out moves on, so a test sees late answers without really waiting.
#pragma once

#include "HidBackend.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fakehid {

using Bytes = std::vector<unsigned char>;

struct Node {
    struct Incoming {
        double atMs = 0.0;
        Bytes bytes;
    };

    int openError = 0;     // nonzero: opening fails with this errno
    bool broken = false;   // unplugged while open: every read and write fails at once
    bool floods = false;   // an IN report is always waiting
    int writeResult = 0;   // nonzero: what every write returns instead of its length
    // The board's reaction to a write (the 9 bytes sent), e.g. queueing its answer.
    std::function<void(Node &, const Bytes &)> onWrite;

    double nowMs = 0.0;
    std::deque<Incoming> inbox;
    std::vector<Bytes> written;
    int dropped = 0; // reports read without waiting (what the board library drops before a write)
    int opens = 0;
    int closes = 0;

    void Answer(double delayMs, Bytes bytes) { inbox.push_back({nowMs + delayMs, std::move(bytes)}); }
};

class Device : public atusbhid::HidDevice {
public:
    explicit Device(std::shared_ptr<Node> node) : m_node(std::move(node)) { ++m_node->opens; }
    ~Device() override { ++m_node->closes; }

    int Write(const unsigned char *data, size_t length) override
    {
        Node &node = *m_node;
        if (node.broken)
            return -1;
        const Bytes bytes(data, data + length);
        node.written.push_back(bytes);
        if (node.writeResult != 0)
            return node.writeResult;
        if (node.onWrite)
            node.onWrite(node, bytes);
        return static_cast<int>(length);
    }

    int Read(unsigned char *data, size_t length, int timeoutMs) override
    {
        Node &node = *m_node;
        if (node.broken)
            return -1;
        Bytes report;
        if (node.floods) {
            report.assign(8, 0xEE);
        } else if (!node.inbox.empty() && node.inbox.front().atMs <= node.nowMs + timeoutMs) {
            node.nowMs = std::max(node.nowMs, node.inbox.front().atMs);
            report = node.inbox.front().bytes;
            node.inbox.pop_front();
        } else {
            node.nowMs += timeoutMs;
            return 0;
        }
        if (timeoutMs == 0)
            ++node.dropped;
        const size_t count = std::min(length, report.size());
        std::copy(report.begin(), report.begin() + count, data);
        return static_cast<int>(count);
    }

    int SendFeatureReport(const unsigned char *, size_t length) override
    {
        return m_node->broken ? -1 : static_cast<int>(length);
    }

private:
    std::shared_ptr<Node> m_node;
};

// The device list and the nodes behind it. A listed path without a node has vanished since.
class Backend : public atusbhid::HidBackend {
public:
    std::vector<atusbhid::HidDeviceEntry> devices;
    std::map<std::string, std::shared_ptr<Node>> nodes;
    int enumerations = 0;
    std::vector<std::string> opened;

    std::shared_ptr<Node> AddBoard(const std::string &path)
    {
        devices.push_back({path, 0x03EB, 0x2013});
        return nodes[path] = std::make_shared<Node>();
    }

    std::vector<atusbhid::HidDeviceEntry> Enumerate() override
    {
        ++enumerations;
        return devices;
    }

    std::unique_ptr<atusbhid::HidDevice> Open(const std::string &path, int &error) override
    {
        opened.push_back(path);
        auto node = nodes.find(path);
        error = node == nodes.end() ? ENOENT : node->second->openError;
        if (error != 0)
            return nullptr;
        return std::make_unique<Device>(node->second);
    }
};

// Tells the device list to enumerate again when the test says so.
class ManualChanges : public atusbhid::ChangeSource {
public:
    explicit ManualChanges(bool &changed) : m_changed(changed) {}
    bool Changed() override
    {
        const bool changed = m_changed;
        m_changed = false;
        return changed;
    }

private:
    bool &m_changed;
};

} // namespace fakehid
