// Composes and synthesises the demo's music, sounds and its short movie: two MIDI tunes written
// note by note, a click as a WAVE file, a chime as Ogg Vorbis and a sunrise painted frame by
// frame into an AVI. Nothing is recorded; every sample and pixel is computed here.
//
//   demo-sound OUTDIR

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "authoring/smfwriter.h"
#include "authoring/wavwriter.h"
#include "mediadecode_fixtures.h"  // the Ogg Vorbis encoder the decoder tests use

namespace {

using qubo::authoring::SmfTrack;
using qubo::authoring::SmfWriter;

constexpr int kQuarter = 480;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

// A note of length `len` ticks at `at`.
void Note(SmfTrack& t, int channel, int at, int len, int key, int velocity) {
  t.NoteOn(at, channel, key, velocity);
  t.NoteOff(at + len, channel, key);
}

struct Tune {
  int tempo;                          // microseconds per quarter
  int melodyProgram, padProgram, bassProgram;
  std::vector<std::vector<int>> chords;  // one chord a bar (MIDI keys, lowest first)
  std::vector<int> melody;               // eighth notes, 0 = rest
};

// Four tracks: conductor, melody, pad chords, bass on the chord roots.
std::vector<uint8_t> Compose(const Tune& tune) {
  SmfWriter w(1, kQuarter);
  for (int i = 0; i < 4; ++i) w.AddTrack();  // all first: the writer's list may move as it grows
  SmfTrack& conductor = w.Tracks()[0];
  SmfTrack& melody = w.Tracks()[1];
  SmfTrack& pad = w.Tracks()[2];
  SmfTrack& bass = w.Tracks()[3];
  conductor.Tempo(0, static_cast<uint32_t>(tune.tempo));
  conductor.TimeSignature(0, 4, 2);
  melody.Program(0, 0, tune.melodyProgram).Control(0, 0, 7, 100).Control(0, 0, 91, 50);
  pad.Program(0, 1, tune.padProgram).Control(0, 1, 7, 70).Control(0, 1, 91, 70);
  bass.Program(0, 2, tune.bassProgram).Control(0, 2, 7, 90);
  const int bar = kQuarter * 4;
  for (size_t b = 0; b < tune.chords.size(); ++b) {
    const int at = static_cast<int>(b) * bar;
    for (int key : tune.chords[b]) Note(pad, 1, at, bar - 20, key, 60);
    Note(bass, 2, at, kQuarter * 2 - 20, tune.chords[b][0] - 12, 80);
    Note(bass, 2, at + kQuarter * 2, kQuarter * 2 - 20, tune.chords[b][0] - 12, 70);
  }
  const int eighth = kQuarter / 2;
  for (size_t i = 0; i < tune.melody.size(); ++i) {
    if (tune.melody[i] == 0) continue;
    size_t len = 1;  // a note lasts through the rests after it
    while (i + len < tune.melody.size() && tune.melody[i + len] == 0 && len < 4) ++len;
    Note(melody, 0, static_cast<int>(i) * eighth, static_cast<int>(len) * eighth - 10, tune.melody[i],
         i % 8 == 0 ? 96 : 80);
  }
  const int end = static_cast<int>(tune.chords.size()) * bar;
  for (SmfTrack* t : {&conductor, &melody, &pad, &bass}) t->EndOfTrack(end);
  return w.Bytes();
}

// The title: a slow night tune in A minor (piano over strings).
Tune TitleTune() {
  Tune t{857143, 0, 48, 32, {}, {}};
  t.chords = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62},
              {57, 60, 64}, {53, 57, 60}, {52, 56, 59}, {57, 60, 64}};
  t.melody = {76, 0, 74, 72, 71, 0, 72, 0,  69, 0, 0, 72, 74, 0, 76, 0,  79, 0, 77, 76, 74, 0, 72, 0,
              71, 0, 72, 74, 71, 0, 0, 0,   76, 0, 74, 72, 71, 0, 72, 0,  69, 0, 72, 74, 77, 0, 76, 0,
              74, 0, 72, 71, 68, 0, 71, 0,  69, 0, 0, 0, 0, 0, 0, 0};
  return t;
}

// The field: a brighter tune in C major (flute over an accordion-like pad).
Tune FieldTune() {
  Tune t{500000, 73, 21, 33, {}, {}};
  t.chords = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62},
              {60, 64, 67}, {57, 60, 64}, {53, 57, 62}, {55, 59, 62}};
  t.melody = {72, 74, 76, 0, 79, 0, 76, 74,  72, 0, 69, 72, 76, 0, 0, 0,  77, 76, 74, 72, 69, 0, 72, 0,
              74, 0, 71, 0, 67, 0, 0, 0,     72, 74, 76, 0, 79, 0, 81, 79,  76, 0, 72, 0, 76, 0, 0, 0,
              77, 0, 76, 74, 72, 0, 74, 0,   72, 0, 0, 0, 0, 0, 0, 0};
  return t;
}

// A short click: a falling sine burst with a fast decay.
std::vector<int16_t> Click() {
  const int rate = 44100, frames = rate / 12;
  std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    phase += 2 * M_PI * (1800 - 9000 * t) / rate;
    const double v = 14000 * std::exp(-t * 60) * std::sin(phase);
    s[i * 2] = s[i * 2 + 1] = static_cast<int16_t>(v);
  }
  return s;
}

// A chime: three bell partials decaying over a second and a half.
std::vector<int16_t> Chime() {
  const int rate = 44100, frames = rate * 3 / 2;
  std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
  const double partials[][3] = {{880, 1.0, 3.0}, {2217, 0.5, 5.0}, {3520, 0.25, 8.0}};
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    double v = 0;
    for (const auto& p : partials) v += p[1] * std::exp(-t * p[2]) * std::sin(2 * M_PI * p[0] * t);
    const double attack = std::fmin(1.0, t * 400);
    s[i * 2] = static_cast<int16_t>(9000 * attack * v);
    s[i * 2 + 1] = static_cast<int16_t>(9000 * attack * v * 0.9);
  }
  return s;
}

// The movie: the sun rises over a dark hill while the sky brightens (planar YUV 4:2:0).
void PaintSunrise(AVFrame* f, int n) {
  const double t = n / 44.0;  // 0 .. 1 over the movie
  const double sunX = f->width * 0.5, sunY = f->height * (0.95 - 0.55 * t), sunR = f->height * 0.12;
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) {
      const double hill = f->height * (0.78 + 0.05 * std::sin(x * 0.04));
      double luma;
      if (y > hill) {
        luma = 20 + 20 * t;
      } else {
        luma = 40 + 120 * t * (1.0 - 0.5 * y / f->height);
        const double d = std::hypot(x + 0.5 - sunX, y + 0.5 - sunY);
        if (d < sunR) luma = 235;
        else if (d < sunR * 2) luma += (235 - luma) * 0.4 * (2 - d / sunR);
      }
      f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(std::fmin(235.0, luma));
    }
  for (int y = 0; y < f->height / 2; ++y)
    for (int x = 0; x < f->width / 2; ++x) {
      const bool ground = y * 2 > f->height * 0.8;
      f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(ground ? 120 : 96 + 40 * t);  // Cb: orange to blue
      f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(ground ? 130 : 168 - 40 * t);  // Cr
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo-sound OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  try {
    WriteFile(dir + "/title.mid", Compose(TitleTune()));
    WriteFile(dir + "/field.mid", Compose(FieldTune()));
    WriteFile(dir + "/click.wav", qubo::WriteWave(qubo::PcmFormat(2, 44100, 16),
                                                  qubo::EncodePcm(qubo::PcmFormat(2, 44100, 16), Click())));
    WriteFile(dir + "/chime.ogg", qubo::testmedia::EncodeVorbis(Chime(), 2, 44100));
    qubo::testmedia::MovieSpec movie;
    movie.width = 320;
    movie.height = 240;
    movie.fps = 15;
    movie.frames = 45;
    movie.paint = PaintSunrise;
    WriteFile(dir + "/sunrise.avi", qubo::testmedia::EncodeMovie(movie));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo-sound: %s\n", e.what());
    return 1;
  }
  return 0;
}
