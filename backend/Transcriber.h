#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct ps_decoder_s;

namespace backend {

// On-device recognition of 16 kHz mono 16-bit WAV audio with pocketsphinx's
// US-English model. One decoder, loaded on first use, serves one request at a time.
class Transcriber {
public:
    struct Audio {
        std::vector<std::int16_t> samples;
        std::string error; // empty when the bytes are a WAV file we accept
    };
    struct Result {
        bool ok = false;
        std::string text;
        double confidence = 0;
    };

    Transcriber() = default;
    ~Transcriber();
    Transcriber(const Transcriber &) = delete;
    Transcriber &operator=(const Transcriber &) = delete;

    // Reads a RIFF/WAVE file of 16 kHz, mono, 16-bit PCM.
    static Audio readWav(std::string_view bytes);
    Result recognize(const std::vector<std::int16_t> &samples);

private:
    std::mutex m_mutex;
    ps_decoder_s *m_decoder = nullptr;
    bool m_failed = false;
};

} // namespace backend
