#ifndef D88EXTRACT_COMMON_WRITTEN_NAMES_H_
#define D88EXTRACT_COMMON_WRITTEN_NAMES_H_

#include <cstdint>

namespace d88 {

// The output names of a letter and three digits, 000 to 256, that this run wrote, and which
// disk's file each holds: the one table that d88extract keeps of its names. Its writer looks
// up a name a file system may fold onto another one (a000 is A000 there), and its messages
// the disk a later file replaces. The table is static: one run at a time.
class WrittenNames {
 public:
  // Where no disk is known: a name written but not as a disk's entry, or not written at all.
  static constexpr int32_t kNoDisk = -1;

  // Forgets every name, as a run begins.
  static void Forget();
  // Records that `name` was written: as the file of disk `disk` (an image of the file, below
  // 64), or, with kNoDisk, of no disk known, which keeps the disk recorded before. Names of
  // another form are not recorded.
  static void Record(const char* name, int32_t disk);
  // Whether the name of `letter` (a byte) and `number` was written this run.
  static bool Written(int32_t letter, int32_t number);
  // The disk whose file `name` holds, or kNoDisk.
  static int32_t DiskOf(const char* name);
  // The letter (a byte) and number of a name of the table's form. False for any other name.
  static bool Parse(const char* name, int32_t* letter, int32_t* number);

  static constexpr int32_t kLetters = 256;
  static constexpr int32_t kNumbers = 257;
};

}  // namespace d88

#endif  // D88EXTRACT_COMMON_WRITTEN_NAMES_H_
