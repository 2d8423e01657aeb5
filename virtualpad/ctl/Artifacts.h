// What a run keeps of a device for a CI job to keep beside its report (velkopad-run and
// velkopad-ctl run): the event log (events.jsonl, one JSON object a line), the last state
// (state.json) and a picture of the display and lights (snapshot.png), card numbers masked
// unless showCard; and, for a command on a terminal, what it wrote there (terminal.txt).
#pragma once

#include <sys/types.h>

#include <string>

namespace ctl {

// Reads them from the device at socket and writes them into folder (made when missing, with
// search permission for whoever may read the files), each file with the permission bits
// mode; false with why when any of them could not be had or written (the others are written).
bool saveArtifacts(const std::string &socket, const std::string &folder, bool showCard, mode_t mode,
                   std::string *why);

// Writes data to the file at path with the permission bits mode; false with why when it
// could not.
bool saveFile(const std::string &path, const std::string &data, mode_t mode, std::string *why);

} // namespace ctl
