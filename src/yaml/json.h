#pragma once

// Reading the JSON texts that field tables give as defaults into the node
// tree that Read makes of the same text, without the YAML parser: JSON is
// YAML flow text, and the tables' texts are a few short lists and objects.

#include <optional>
#include <string_view>

#include "yaml/reader.h"

namespace tovrik::yaml {

/// The tree of a JSON text of objects, arrays, strings and bare words
/// (numbers, true, false, null), as Read gives it. Nothing for any other
/// text: bytes beyond ASCII, a \u escape, a key given twice, deep nesting, a
/// syntax error. Read then decides, and reports any failure.
std::optional<Document> ReadJson(std::string_view text);

}  // namespace tovrik::yaml
