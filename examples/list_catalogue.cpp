// Lists each disk of a D88 image file with its name, media type and catalogue, through the
// d88 library:  list_catalogue IMAGE

#include <d88/catalogue.h>
#include <d88/d88_file.h>

#include <cstdint>
#include <cstdio>

namespace {

// The reader holds its tables inside itself, so it is best given static lifetime.
d88::D88File image;
uint8_t catalogue[d88::kSectorSize];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
    return 2;
  }
  if (!image.Open(argv[1])) {
    std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
    return 1;
  }
  for (int32_t index = 0; index < image.GetImageCount(); ++index) {
    if (!image.SelectImage(index)) continue;
    std::printf("disk %d: name \"%s\", media type 0x%02x\n", static_cast<int>(index),
                image.GetDiskName(), static_cast<unsigned>(image.GetMediaType()));
    if (d88::ReadCatalogue(image, catalogue) == 0) continue;  // no catalogue sector
    d88::CatalogueWalk walk(catalogue);
    d88::CatalogueEntry entry;
    char name[d88::kOutputNameSize];
    while (walk.Next(&entry)) {
      d88::MakeOutputName(walk.LetterNumber(), entry.number, name);
      // The listing line of d88extract and d88info: name, track, first sector, length in KiB.
      std::printf("%s  trk:%02x sec:%02x size:%02x\n", name, static_cast<unsigned>(entry.track),
                  static_cast<unsigned>(entry.sector), static_cast<unsigned>(entry.length));
    }
  }
  return 0;
}
