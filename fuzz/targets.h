#pragma once

// The fuzz targets: each takes one input, runs it through a reader of outside data and traps
// when a promise that reader makes is broken (a crash is one too). The libFuzzer drivers and the
// suite, which replays the seeds and every reproduction, call the same functions.

#include <cstddef>
#include <cstdint>

namespace ww::fuzz {

// A content folder from one input: the parts between NUL bytes are the files scene/0.json,
// scene/1.json and so on. The content either loads or fails with one "file:line: " message
// and leaves nothing built.
void content(const uint8_t* data, size_t size);

// An input script: it parses with every event in frame order, or fails with one message that
// names the file and a line of it.
void script(const uint8_t* data, size_t size);

// A progress file holding the input: opening it always ends with a store on disk (a damaged
// file is moved aside), and what it commits is there when it is opened again.
void store(const uint8_t* data, size_t size);

}  // namespace ww::fuzz
