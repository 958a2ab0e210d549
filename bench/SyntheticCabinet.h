#pragma once
// Writes a synthetic cabinet: `docs` documents in `folders` folders (folder 1,
// "大目录", holds the first `bigFolder` documents) with Chinese and English
// bodies in the stored 7-bit form, pictures stored once per digest and
// attachments; deterministic from the seed. With `pictures` above 0, that
// many distinct pictures are made and every fourth document shows one, in
// turn, so that documents beyond the pictures' count share them; otherwise
// every fifth document shows one of 50.

#include <cstdint>
#include <string>

bool makeSyntheticCabinet(const std::string& path, int docs, int folders, int bigFolder, uint32_t seed,
                          std::string& error, int pictures = 0);

// Adds `rows` Calendar rows to an existing cabinet: tasks, appointments,
// income and expense spread over 2026, times in the calendar's unpadded form.
bool addSyntheticCalendar(const std::string& path, int rows, uint32_t seed, std::string& error);
