#pragma once

#include <cstddef>
#include <cstdint>

// What the edge functions accept, and from it the largest body each route
// reads: a body that is larger could only be refused, so it is refused from
// its declared length, before it is read.
namespace backend::limits {

constexpr std::size_t kMiB = 1024 * 1024;

constexpr std::size_t base64Length(std::size_t bytes)
{
    return (bytes + 2) / 3 * 4;
}

// The AI proxy.
constexpr std::size_t kMaxIntentCharacters = 20000;
constexpr std::size_t kMaxSelectionCharacters = 100000;
// Well above the longest selection the application sends plus a long intent.
constexpr std::int64_t kMaxRequestWords = 20000;
constexpr std::size_t kMaxScreenshotBytes = 8 * kMiB;
// The largest screenshot as base64 in a JSON string, where an encoder may
// write each "/" as "\/" (one character in 64 of random data; twice that is
// allowed), and room for the texts beside it.
constexpr std::size_t kAiProxyTextRoom = 256 * 1024;
constexpr std::size_t kMaxAiProxyBody =
    base64Length(kMaxScreenshotBytes) + base64Length(kMaxScreenshotBytes) / 32 + kAiProxyTextRoom;

// The transcription upload: 16 kHz mono 16-bit WAV.
constexpr double kMinAudioSeconds = 0.25;
constexpr double kMaxAudioSeconds = 300;
constexpr std::size_t kMaxAudioDataBytes = static_cast<std::size_t>(kMaxAudioSeconds) * 16000 * 2;
// The WAV header and any other chunks, and the multipart envelope around it.
constexpr std::size_t kUploadEnvelopeRoom = 64 * 1024;
constexpr std::size_t kMaxUploadBody = kMaxAudioDataBytes + kUploadEnvelopeRoom;

// Every other route takes a small JSON document or form.
constexpr std::size_t kMaxJsonBody = kMiB;

// The largest body of any route.
constexpr std::size_t kMaxAnyBody = kMaxAiProxyBody > kMaxUploadBody ? kMaxAiProxyBody : kMaxUploadBody;

} // namespace backend::limits
