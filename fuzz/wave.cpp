// Fuzzes the WAVE reader and, for what it accepts, the mixer: a few blocks of the sound with
// repeat on, from a position taken from the input.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/wavefile.h"
#include "media/waveout.h"
#include "support/errors.h"

namespace {

class StillClock : public qubo::platform::Clock {
 public:
  uint64_t Milliseconds() override { return 0; }
  uint32_t SystemMilliseconds() override { return 1000; }
  void Sleep(uint32_t) override {}
  qubo::platform::LocalDateTime Now() override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    auto decoder = std::make_unique<qubo::TWaveFileDecoder>(std::make_unique<qubo::TKoMemoryStream>(bytes));
    (void)decoder->LengthMs();
    StillClock clock;
    qubo::TWavOut out(clock, 100);
    qubo::TWavBuffer* b = out.AddBuffer(std::move(decoder));
    const int64_t pos = size >= 4 ? data[size - 1] * 131 : 0;
    b->SetRepeat(size % 2 == 0);
    b->SetRepeatPos(pos / 2);
    b->Seek(pos);
    b->SetVolume(size % 3 == 0 ? 128 : 256);
    b->Play();
    std::vector<int16_t> block(out.BlockBytes() / 2);
    for (int i = 0; i < 3; ++i) out.MixBlock(block.data());
    (void)b->PlayPosition();
    (void)b->IsEnded();
  } catch (const qubo::QuboError&) {
  }
  return 0;
}
