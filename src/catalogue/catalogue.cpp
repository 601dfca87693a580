#include <d88/catalogue.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace d88 {

CatalogueWalk::CatalogueWalk(const uint8_t (&sector)[kSectorSize])
    : sector_(sector), position_(sector[0]), number_(0) {}

bool CatalogueWalk::Next(CatalogueEntry* entry) {
  if (number_ > kMaxEntryNumber) return false;
  if (position_ > kSectorSize - kCatalogueEntrySize) return false;
  const uint8_t* bytes = sector_ + position_;
  if (bytes[0] == 0) return false;
  entry->number = number_;
  entry->length = bytes[0];
  entry->track = bytes[1];
  entry->sector = bytes[2];
  position_ += kCatalogueEntrySize;
  ++number_;
  return true;
}

bool StoreCatalogueEntry(const CatalogueEntry& entry, int32_t at, uint8_t (&sector)[kSectorSize]) {
  if (at < 0 || at > kSectorSize - kCatalogueEntrySize) return false;
  sector[at] = static_cast<uint8_t>(entry.length);
  sector[at + 1] = static_cast<uint8_t>(entry.track);
  sector[at + 2] = static_cast<uint8_t>(entry.sector);
  return true;
}

int32_t ReadCatalogue(D88File& image, uint8_t (&sector)[kSectorSize]) {
  image.SetSectorRange(kFirstSector, kLastSector);
  std::memset(sector, 0, sizeof sector);
  // The run of one 1024-byte chunk that a run of ReadData would make, with the count of a
  // short sector kept.
  return image.ReadSector(kCatalogueTrack, kCatalogueCylinder, kCatalogueHead, kCatalogueSector,
                          kSizeCode, sector, kSectorSize);
}

bool IsPlainFileName(const char* name) {
  return name[0] != '\0' && std::strchr(name, '/') == nullptr &&
         std::strchr(name, '\\') == nullptr && SystemAcceptsFileName(name);
}

char OutputLetter(int32_t letterNumber) {
  return static_cast<char>(static_cast<unsigned char>((65 + letterNumber) & 0xff));
}

void MakeOutputName(int32_t letterNumber, int32_t entryNumber, char (&name)[kOutputNameSize]) {
  // The bytes "%c%03d" gives, made by hand for the numbers of a disk's entries: a listing
  // makes one for every entry of every disk.
  if (entryNumber >= 0 && entryNumber <= 999) {
    name[0] = OutputLetter(letterNumber);
    name[1] = static_cast<char>('0' + entryNumber / 100);
    name[2] = static_cast<char>('0' + entryNumber / 10 % 10);
    name[3] = static_cast<char>('0' + entryNumber % 10);
    name[4] = '\0';
    return;
  }
  std::snprintf(name, sizeof name, "%c%03d", OutputLetter(letterNumber),
                static_cast<int>(entryNumber));
}

bool ParseOutputName(const char* name, int32_t* letter, int32_t* number) {
  if (std::strlen(name) != 4) return false;
  int32_t value = 0;
  for (int i = 1; i < 4; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + (name[i] - '0');
  }
  *letter = static_cast<unsigned char>(name[0]);
  *number = value;
  return true;
}

namespace {

// Reads a run as ReadData does and clears the bytes past those it counted, so that a run that
// came up short still gives `length` bytes, with a zero tail, never a part of whatever the
// buffer held before. Returns ReadData's count.
int32_t ReadRun(D88File& image, const CatalogueEntry& entry, uint8_t* buffer) {
  const int32_t length = entry.length * kSectorSize;
  const int32_t got = image.ReadData(entry.track, entry.track >> 1, entry.track & 1, entry.sector,
                                     kSizeCode, buffer, length);
  if (got < length) std::memset(buffer + got, 0, static_cast<size_t>(length - got));
  return got;
}

}  // namespace

EntryOutcome ReadEntry(D88File& image, const char* name, const CatalogueEntry& entry,
                       uint8_t* buffer) {
  // An output name is only ever a plain file name in the working directory.
  if (!IsPlainFileName(name)) return {EntryOutcome::kNameRefused, 0};
  image.SetSectorRange(kFirstSector, kLastSector);
  const int32_t got = ReadRun(image, entry, buffer);
  if (got <= 0) return {EntryOutcome::kFirstSectorMissing, 0};
  return {EntryOutcome::kWritten, got / kSectorSize};
}

namespace {

// A place for each sector of the longest run.
SectorPlace runPlaces[kMaxEntryPlaces];

}  // namespace

int32_t LocateEntry(D88File& image, const CatalogueEntry& entry,
                    SectorPlace (&places)[kMaxEntryPlaces]) {
  image.SetSectorRange(kFirstSector, kLastSector);
  return image.LocateRun(entry.track, entry.track >> 1, entry.track & 1, entry.sector, kSizeCode,
                         entry.length * kSectorSize, places, kMaxEntryPlaces);
}

EntryHealth CheckEntryHealth(D88File& image, const CatalogueEntry& entry) {
  EntryHealth health = {0, -1, {}, 0};
  if (!image.MetUncleanSector()) return health;
  const int32_t found = LocateEntry(image, entry, runPlaces);
  for (int32_t k = 0; k < found; ++k) {
    const SectorPlace& place = runPlaces[k];
    SectorHealth sector{};
    if (!image.GetSectorHealth(place.track, place.c, place.h, place.r, kSizeCode, &sector) ||
        sector.Clean()) {
      continue;
    }
    if (health.suspect++ == 0) {
      health.first = k;
      health.firstPlace = place;
      health.firstStatus = sector.status;
    }
  }
  return health;
}

bool HasShortTrackTable(const D88File& image) {
  int32_t smallest = 0;
  for (int32_t t = 0; t < kShortTrackTableTracks; ++t) {
    const int32_t offset = image.GetTrackOffset(t);
    if (offset == 0) continue;
    if (offset < kShortTrackTableEnd) return false;
    if (smallest == 0 || offset < smallest) smallest = offset;
  }
  return smallest == kShortTrackTableEnd;
}

}  // namespace d88
