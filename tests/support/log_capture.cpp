/*
 * Points the logger at memory files by descriptor; the level is saved before it is replaced, the
 * streams are not.
 */
#include "support/log_capture.h"

#include <unistd.h>

namespace tovrik::testutil {

LogCapture::LogCapture(tklog::Level level) : savedLevel_(tklog::CurrentLevel()) {
  tklog::SetStreams(out_.fd(), err_.fd());
  tklog::detail::logLevel = level;
}

LogCapture::~LogCapture() {
  tklog::detail::logLevel = savedLevel_;
  tklog::SetStreams(STDOUT_FILENO, STDERR_FILENO);
}

}  // namespace tovrik::testutil
