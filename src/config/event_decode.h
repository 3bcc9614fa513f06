#pragma once

// Decoding straight from the parser's events, without the node tree, for a
// text that holds only what the record's fields take.

#include <string_view>
#include <vector>

#include "config/defaults.h"
#include "config/fields.h"
#include "config/unknown_key.h"

namespace tovrik::config {

/// Decodes data onto rec, a record of type, as Decoder decodes Read's tree of
/// it, noting the keys that name no field in unknown, where data is one
/// document in plain forms: no anchor, alias or tag (no "&", "*" or "!" in
/// the text at all), no null key in a table, a table of more than 16 keys
/// only onto an empty one. False for
/// any other text, and for any failure, which only the tree can report as it
/// is reported: rec and unknown are then half filled, and the caller reads
/// data through the tree onto the record as it was. With deferred set, each
/// list data gives is noted there, as Decoder::NoteGivenLists notes it.
bool DecodeFromEvents(std::string_view data, const RecordType& type, void* rec,
                      std::vector<UnknownKey>* unknown = nullptr,
                      DeferredDefaults* deferred = nullptr);

}  // namespace tovrik::config
