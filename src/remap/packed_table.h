// Packing the remap table into one 32-bit word per output pixel (see
// PackedEntries), and finding the packed words a pass may read.
//
// Each entry is replaced by one that samples the same bytes under the rule of
// its row (SampleRule):
//  - composite nearest: an entry outside the frame becomes the no-source pair
//    (0, 0), which is black like it;
//  - composite bilinear: each coordinate is clamped to 0 .. (size - 1) * 32.
//    Beyond the frame both neighbours of that coordinate clamp to the same
//    edge pixel whatever the fraction, which is what the clamped entry (with
//    fraction 0) samples too; (0, 0) stays the black corner either way;
//  - nearest raw: (0, 0) is a real sample there, so an entry outside the
//    frame becomes (65535, 65535), outside every frame that packs;
//  - bilinear inset: an entry outside the sampled window becomes (0, 0), also
//    outside it.
// The packed words are therefore at most 65535 on either side for inputs up
// to 2048 x 2048 pixels; larger inputs of the bilinear rules are not packed
// and their passes read the full entries.
#pragma once

#include <cstdint>

#include "plan/sampling.h"
#include "remap/band_runner.h"
#include "remap/remap_table.h"

namespace dewarping {

// Whether tables read under `kinds` from an input of this size can be packed.
bool CanPack(const RowRules& kinds, int inputWidth, int inputHeight);

// Packs table.width x table.height entries for the given rules and input
// size; packed.current tells whether it did (false when the input is too large
// or memory runs out; the passes then read the full entries).
void PackTable(RemapTable& table, const RowRules& kinds, int inputWidth, int inputHeight);
void PackTable(RemapTable& table, const RowRules& kinds, int inputWidth, int inputHeight,
               const BandOptions& bands);

// Frees the packed words; the passes read the full entries until the table
// is packed again.
void DropPacking(RemapTable& table);

// Packs again under the rules and input size of the last packing, after some
// entries changed; nothing when the table was not packed.
void Repack(RemapTable& table);

// Packs again only the entries of the rectangle of table columns x .. x +
// width - 1 and rows y .. y + height - 1 (clipped to the table), after only
// they changed: the same words Repack writes there, the others left as they
// are. Nothing when the table was not packed.
void RepackRect(RemapTable& table, int x, int y, int width, int height);
void RepackRect(RemapTable& table, int x, int y, int width, int height, const BandOptions& bands);

// True when the packed words match the entries for these rules, this input
// size and an output of width x height.
bool PackedFor(const RemapTable& table, const RowRules& kinds, int inputWidth, int inputHeight,
               int width, int height);

// The packing of a single entry under one rule (exposed for tests).
std::uint32_t PackEntry(SampleRule kind, std::int32_t x, std::int32_t y, int inputWidth,
                        int inputHeight);

}  // namespace dewarping
