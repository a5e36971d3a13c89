/*
 * Parses a RIFF WAVE byte buffer into 16 kHz mono 16-bit PCM samples and runs them through a
 * PocketSphinx decoder. The decoder is created on the first recognize call and reused afterwards.
 * readWav walks the chunk list, requires the format chunk before the data chunk, and returns
 * either samples or an error text. recognize serialises use of the one decoder with a mutex and
 * gives the recognised text with a confidence between 0 and 1.
 */
#include "Transcriber.h"

#include <pocketsphinx.h>

#include <cstring>

namespace backend {

namespace {

// Reads a little-endian value; the caller must keep at + 4 within bytes. For example, bytes 10 00
// 00 00 give 16.
std::uint32_t le32(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8
        | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16
        | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t le16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at])
                                      | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

} // namespace

Transcriber::~Transcriber()
{
    if (m_decoder)
        ps_free(m_decoder);
}

Transcriber::Audio Transcriber::readWav(std::string_view bytes)
{
    Audio audio;
    // The 12-byte header is "RIFF", a four-byte size that is not checked, and "WAVE"; chunks start
    // after it.
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
        audio.error = "not a WAV file";
        return audio;
    }
    bool haveFormat = false;
    std::size_t at = 12;
    // Each chunk has an 8-byte header: a four-byte id and a little-endian size, followed by the
    // body.
    while (at + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(at, 4);
        std::uint64_t size = le32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > bytes.size()) {
                audio.error = "short format chunk";
                return audio;
            }
            const std::uint16_t format = le16(bytes, body);
            const std::uint16_t channels = le16(bytes, body + 2);
            const std::uint32_t rate = le32(bytes, body + 4);
            const std::uint16_t bits = le16(bytes, body + 14);
            bool pcm = format == 1;
            // WAVE_FORMAT_EXTENSIBLE carries the real format in its sub-format GUID.
            if (format == 0xFFFE && size >= 40 && body + 26 <= bytes.size())
                pcm = le16(bytes, body + 24) == 1;
            if (!pcm || channels != 1 || rate != 16000 || bits != 16) {
                audio.error = "not 16 kHz mono 16-bit PCM";
                return audio;
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) {
                audio.error = "data before format";
                return audio;
            }
            // Streaming writers leave the size open; take what is there.
            if (body + size > bytes.size())
                size = bytes.size() - body;
            // Two bytes per sample, so an odd trailing byte is dropped. For example, 9 bytes of
            // data give 4 samples.
            audio.samples.resize(static_cast<std::size_t>(size / 2));
            std::memcpy(audio.samples.data(), bytes.data() + body, audio.samples.size() * 2);
            return audio;
        }
        // Chunk bodies are padded to an even length, so a 7-byte chunk at offset 12 moves the next
        // read to 12 + 8 + 7 + 1 = 28.
        at = body + static_cast<std::size_t>(size) + (size & 1);
    }
    audio.error = haveFormat ? "no data chunk" : "no format chunk";
    return audio;
}

Transcriber::Result Transcriber::recognize(const std::vector<std::int16_t> &samples)
{
    std::lock_guard lock(m_mutex);
    Result result;
    // A failed set-up is remembered and not retried. Later calls return at once without ok being
    // set.
    if (!m_decoder && !m_failed) {
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE,
                                       "-hmm", SOLVANE_SPHINX_MODEL_DIR "/en-us",
                                       "-lm", SOLVANE_SPHINX_MODEL_DIR "/en-us.lm.bin",
                                       "-dict", SOLVANE_SPHINX_MODEL_DIR "/cmudict-en-us.dict",
                                       "-logfn", "/dev/null",
                                       nullptr);
        m_decoder = config ? ps_init(config) : nullptr;
        if (config)
            cmd_ln_free_r(config);
        m_failed = m_decoder == nullptr;
    }
    // These early returns leave result as default-constructed, and ok is not set to true on any of
    // them.
    if (!m_decoder)
        return result;
    if (ps_start_utt(m_decoder) < 0)
        return result;
    // The whole buffer is decoded as one complete utterance: searching is on and the
    // full-utterance flag is TRUE.
    ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, TRUE);
    if (ps_end_utt(m_decoder) < 0)
        return result;
    int32 score = 0;
    const char *hypothesis = ps_get_hyp(m_decoder, &score);
    result.ok = true;
    result.text = hypothesis ? hypothesis : "";
    const int32 probability = ps_get_prob(m_decoder);
    // ps_get_prob gives a log-domain value that logmath_exp converts to a linear one. Anything
    // outside 0..1 is reported as 0.
    result.confidence = logmath_exp(ps_get_logmath(m_decoder), probability);
    if (result.confidence < 0 || result.confidence > 1)
        result.confidence = 0;
    return result;
}

} // namespace backend
