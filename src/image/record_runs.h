#ifndef D88EXTRACT_IMAGE_RECORD_RUNS_H_
#define D88EXTRACT_IMAGE_RECORD_RUNS_H_

// How a track's listing folds its records into runs (see RecordRun).

#include <d88/d88_file.h>

namespace d88 {

// What a listing shows of a record's imaging: the status where the read was not clean,
// whether it carries the deleted-data mark, whether it is single density.
inline uint32_t ShownHealth(const SectorHealth& health) {
  return (health.Clean() ? 0x100u : health.status) | (health.deleted == 0x10 ? 0x200u : 0u) |
         (health.density == 0x40 ? 0x400u : 0u);
}

inline SectorHealth HealthOf(const uint8_t* header) { return {header[6], header[7], header[8]}; }

// Whether a record of the ID `id` (C, H, R, N) and that health belongs to the run.
inline bool SameRun(const RecordRun& run, const uint8_t* id, const SectorHealth& health) {
  return run.c == id[0] && run.h == id[1] && run.r == id[2] && run.n == id[3] &&
         ShownHealth(run.health) == ShownHealth(health);
}

// Appends the records of `added` to the `*given` runs so far, extending the last where they
// belong to it. False where a new run finds no place among `maxRuns`.
inline bool AddRecords(RecordRun* runs, int32_t maxRuns, int32_t* given, const RecordRun& added) {
  const uint8_t id[4] = {added.c, added.h, added.r, added.n};
  if (*given > 0 && SameRun(runs[*given - 1], id, added.health)) {
    runs[*given - 1].count += added.count;
    return true;
  }
  if (*given >= maxRuns) return false;
  runs[(*given)++] = added;
  return true;
}

}  // namespace d88

#endif  // D88EXTRACT_IMAGE_RECORD_RUNS_H_
