/*
 * Builds a failure's text, looking for the file name and colon only at the message's start.
 */
#include "scan/findings.h"

std::string failureText(const FileFailure& failure) {
  if (failure.message.rfind(failure.file + ":", 0) == 0) return failure.message;
  return failure.file + ": " + failure.message;
}
