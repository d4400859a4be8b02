// Which hardware decoding a new player asks libmpv for.
//
// libmpv's automatic choice tries each decoder interface it knows in turn (about ten), and each
// absent one costs a device open that fails: about 300 ms before the first picture of every player
// on a machine without a video device. Every hardware decoder on Linux is reached through a device
// node (a DRM render or card node, the NVIDIA driver's nodes, a V4L2 memory-to-memory codec, the
// Raspberry Pi's VideoCore), so when none exists there is nothing to try and decoding goes straight
// to software. Where one exists, libmpv's automatic choice stays as it was.
#pragma once

#include <filesystem>
#include <string>

namespace player {

// "auto" when dev holds a node a hardware decoder could use, else "no".
std::string hardware_decoding_for(const std::filesystem::path& dev);

// hardware_decoding_for("/dev"), looked up once per process (device nodes do not come and go
// under a running player often enough to pay the look-up per player).
const std::string& hardware_decoding();

}  // namespace player
