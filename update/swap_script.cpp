/*
 * Builds the installer script as one text with a single piece filled in: the quoted program that
 * opens the app again. The process id and the three paths reach the script as its arguments, so
 * they never go through the quoting here.
 */
#include "update/swap_script.h"

namespace oz::update {

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  // A single quote can't stand inside single quotes, so it ends the word, adds an escaped quote
  // and starts the word again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string swap_script(const std::string& open) {
  return R"(#!/bin/sh
pid="$1"; new="$2"; app="$3"; old="$4"
reopen() {
  if [ -z "$OZ_NO_RELAUNCH" ]; then )" +
         shell_quoted(open) + R"( "$app"; fi
}
echo "$(date '+%Y-%m-%d %H:%M:%S') waiting for $pid to quit"
tries=0
while kill -0 "$pid" 2>/dev/null; do
  if [ "$tries" -ge 600 ]; then
    echo "the app didn't quit - not updating"
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
if [ ! -d "$new" ]; then
  echo "the new version is missing"
  reopen
  exit 1
fi
rm -rf "$old"
if ! mv "$app" "$old"; then
  echo "couldn't move the old version aside"
  reopen
  exit 1
fi
if mv "$new" "$app"; then
  echo "updated: $app"
  rm -rf "$old"
else
  echo "couldn't put the new version in place - putting the old one back"
  rm -rf "$app"
  mv "$old" "$app"
fi
touch "$app"
reopen
)";
}

}  // namespace oz::update
