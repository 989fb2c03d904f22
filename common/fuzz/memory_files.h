// An in-memory stand-in for the host's file operations, so that a fuzz target
// can feed its input to the layer's readers as a file without touching disk.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes every file the layer opens read `bytes`; writes are taken and dropped.
void ServeFromMemory(const std::uint8_t* bytes, std::size_t size);
