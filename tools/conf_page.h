#pragma once

#include <string>

#include "config/configuration.h"
#include "roff.h"

namespace tovrik::tools {

/// tovrik.conf(5): how the file is read and written back, and every section
/// and key of the field tables with its kind, its default in defaults (a
/// record that holds only the defaults) and its documentation.
std::string ConfPage(const config::TovrikYaml& defaults, const Facts& facts);

}  // namespace tovrik::tools
