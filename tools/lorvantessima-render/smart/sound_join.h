// Where an encoded stretch of Opus gives way to a clip's copied packets.
// Opus predicts each frame from the decoder's state after the frames
// before it (band energies, the pitch filter's memory): a decoder that
// comes to a clip's packet from the encoded stretch plays it as the
// clip's own stream does only where the two states agree, which differs
// from packet to packet (a tone may sink by a fifth for three frames, or
// not at all). The join is tried at each of a few packets in turn, each
// decoded both ways, and made at the first that plays as the clip's own.
#ifndef LORVANTESSIMA_RENDER_SOUND_JOIN_H
#define LORVANTESSIMA_RENDER_SOUND_JOIN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using PacketBytes = std::vector<uint8_t>;

// Packets of the output before a join that the comparison decodes first
// (a decoder's state forgets what came before them), and the clip's
// packets after it that it compares.
constexpr size_t kJoinLeadIn = 16, kJoinCompared = 3;

// How far the clip's Opus packets `copied` (stereo, 48 kHz) play apart
// after `before` from how they play after `own` (the clip's own packets
// before them): the difference's RMS over the latter's, 0 for none.
// Throws RenderError naming `path` where they cannot be decoded.
double joinMismatch(const std::vector<PacketBytes> &before, const std::vector<PacketBytes> &own,
                    const std::vector<PacketBytes> &copied, const std::string &path);

// The place among `choices` (each a run of the output's packets before a
// join, and the clip's own before it and after it) where the join plays
// closest to the clip's own: the first within `enough`, else the closest.
struct JoinChoice {
    std::vector<PacketBytes> before, own, copied;
};
size_t bestJoin(const std::vector<JoinChoice> &choices, double enough, const std::string &path);

#endif
