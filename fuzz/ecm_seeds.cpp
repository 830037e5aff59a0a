/*
 * Seeds the document target with the demo, a fuller document built on it, a variant of that one
 * and a short hand-written text.
 */
#include "seeds.h"
#include "support/doc_writer.h"

using namespace tessaro::testing;

TESSARO_FUZZ_SEEDS(ecm_fuzz) {
  EcmDesc full = demo_ecm_desc();
  EcmBlockDesc params;
  params.params = {"GfxParam: 1", "x y z"};
  full.blocks.push_back(params);
  EcmActionDesc act;
  act.name = "攻击";
  act.base_acts = {"挥_1"};
  EcmBlockDesc ev;
  ev.values = {{"FxFilePath", "hit.gfx"}, {"StartTime", "100"}, {"TimeSpan", "200"}, {"Once", "1"}};
  act.effects = {ev};
  act.sounds = {"hit.wav"};
  full.actions = {act};
  EcmDesc placeholder = full;
  // A count that differs from the number of blocks, in a text that also lacks its last line end.
  placeholder.co_gfx_num = "666";
  placeholder.final_eol = false;
  // The raw text repeats a key with a blank before one colon, gives a negative count and holds a
  // lone 0x80 byte.
  return {demo_ecm(), write_ecm(full), write_ecm(placeholder),
          "EventType: 100\r\nHookName :a\r\nHookName: b\r\nGfxParamCount: -1\r\nCombineActName: \x80\r\n"};
}
