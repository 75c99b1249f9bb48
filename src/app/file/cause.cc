/*
 * Joins a cause's present parts into its words, colon-separated, with note and kept after
 * semicolons.
 */
#include "app/file/page_ops.h"

Text Describe(const Cause& cause) {
  Text words = cause.step ? cause.step : "";
  if (cause.call)
    words += (words.empty() ? "" : ": ") + Text(cause.call);
  if (cause.error != 0)
    words += (words.empty() ? "" : ": ") + SystemMessage(cause.error);
  // Empty only when step, call and error all gave nothing.
  if (words.empty())
    words = kNoWords;
  if (cause.note)
    words += "; " + Text(cause.note);
  if (!cause.kept.empty())
    words += "; " + cause.kept;
  return words;
}
