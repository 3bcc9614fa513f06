#pragma once

// Large buffers about to be filled, backed by huge pages where the kernel
// allows: one page fault per 2 MB in place of one per 4 KB, and far fewer
// pages to unmap when the buffer goes. A process that reads or writes a text
// of tens of megabytes otherwise spends a large part of its time faulting in
// fresh pages.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrik::util {

/// Asks the kernel to back the whole 2 MB pages within [data, data + bytes)
/// with huge pages. Only advice: where the kernel takes none, nothing
/// changes. Buffers under 32 MB are left as they are.
void AdviseHugePages(void* data, std::size_t bytes);

/// to = text, a text of 32 MB or more into pages advised as above.
void AssignText(std::string& to, std::string_view text);

}  // namespace tovrik::util
