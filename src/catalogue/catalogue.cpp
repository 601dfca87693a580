#include <d88/catalogue.h>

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

int32_t ReadRun(D88File& image, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                uint8_t* buffer, int32_t length) {
  const int32_t got = image.ReadData(track, c, h, r, n, buffer, length);
  // Never a part of whatever the buffer held before.
  if (got < length) std::memset(buffer + got, 0, static_cast<size_t>(length - got));
  return got;
}

EntryOutcome ReadEntry(D88File& image, const char* name, const CatalogueEntry& entry,
                       uint8_t* buffer) {
  // An output name is only ever a plain file name in the working directory.
  if (!IsPlainFileName(name)) return {EntryOutcome::kNameRefused, 0};
  const int32_t got = ReadRun(image, entry.track, entry.track >> 1, entry.track & 1, entry.sector,
                              kSizeCode, buffer, entry.length * kSectorSize);
  if (got <= 0) return {EntryOutcome::kFirstSectorMissing, 0};
  return {EntryOutcome::kWritten, got / kSectorSize};
}

const char* EntryOutcome::Reason() const {
  switch (kind) {
    case kNameRefused:
      return "name refused";
    case kFirstSectorMissing:
      return "first sector missing";
    default:
      return nullptr;
  }
}

namespace {

SectorPlace runPlaces[kMaxFileSize / kSectorSize + 1];

}  // namespace

EntryHealth CheckEntryHealth(D88File& image, const CatalogueEntry& entry) {
  EntryHealth health = {0, -1, {}, 0};
  if (!image.MetUncleanSector()) return health;
  image.SetSectorRange(kFirstSector, kLastSector);
  const int32_t found =
      image.LocateRun(entry.track, entry.track >> 1, entry.track & 1, entry.sector, kSizeCode,
                      entry.length * kSectorSize, runPlaces, kMaxFileSize / kSectorSize + 1);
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

const char* DescribeStatus(uint8_t status, char (&buffer)[24]) {
  switch (status) {
    case 0xa0:
      return "an ID CRC error";
    case 0xb0:
      return "a data CRC error";
    case 0xe0:
      return "no address mark";
    case 0xf0:
      return "no data mark";
    default:
      std::snprintf(buffer, sizeof buffer, "status 0x%02x", static_cast<unsigned>(status));
      return buffer;
  }
}

void PrintListingLine(std::FILE* out, const char* name, const CatalogueEntry& entry) {
  std::fprintf(out, "%-s  trk:%02x sec:%02x size:%02x\n", name, static_cast<unsigned>(entry.track),
               static_cast<unsigned>(entry.sector), static_cast<unsigned>(entry.length));
}

}  // namespace d88
