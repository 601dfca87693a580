#ifndef D88EXTRACT_EXTRACT_SELECTION_H_
#define D88EXTRACT_EXTRACT_SELECTION_H_

#include <cstdint>

namespace d88 {

// Which catalogue entries a run writes: those of every disk or of one, and of every name or
// of the names asked for. It notes which of those names the catalogues of the disks it takes
// list, so that a name no disk has can be told. The tables are static: one run at a time.
class EntrySelection {
 public:
  static constexpr int32_t kEveryDisk = -1;

  // Every entry of every disk, no name asked for: as a run begins.
  void Reset();
  void TakeDisk(int32_t disk) { disk_ = disk; }
  int32_t Disk() const { return disk_; }
  // Asks for the entries of output name `name`: a character, then 000 to 256. False, asking
  // for nothing, for text of any other form.
  bool AskFor(const char* name);
  bool NamesAskedFor() const { return namesAskedFor_; }

  // Whether the entry of output name `name` on disk `disk` is to be written; one that is,
  // and was asked for by name, is noted as met.
  bool Take(int32_t disk, const char* name);
  // The next name asked for, after `*letter` and `*number` in the order of their bytes (start
  // from -1 and 0), that no disk taken listed. False when there is none.
  bool NextUnmet(int32_t* letter, int32_t* number) const;

 private:
  int32_t disk_ = kEveryDisk;
  bool namesAskedFor_ = false;
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_SELECTION_H_
