/*
 * Checks the message catalogue from three sides: messages survive a trip through a frame, chosen
 * payloads match fixed bytes, and broken payloads are refused. Payload and ExpectRoundTrip carry
 * the first part, writing a message, reading it back and comparing the bytes of both. Round trips
 * alone would accept an error made alike by writer and reader, which is why ExactLayouts spells
 * out bytes by hand. Forwarded calls, creation bodies and overlong lists have tests of their own,
 * since their layout depends on the packet identifier, on a function byte or on a capped count.
 */
#include "net/wire/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VlmNET {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives the payload alone, without the size and identifier that MakePacket puts in front, so the
// results can be compared with literal bytes.
template <typename M>
Bytes Payload(const M& m) {
    ByteStream s;
    BinaryWriter w(s);
    Msg::WriteMessage(w, m);
    return s.ToVector();
}

// Writes the frame, reads it back and compares the payloads written by both.
template <typename M>
void ExpectRoundTrip(const M& m) {
    SCOPED_TRACE(std::string(PacketName(Msg::PacketOf(m))));
    BufferRef frame = Msg::MakePacket(m);
    // The frame opens with an int32 size; reading from offset 4 lands on the identifier.
    BinaryReader& r = frame->BeginReading(4);
    // ReadMessage expects a reader that is already past the identifier, so this read has to come
    // first.
    ASSERT_EQ(static_cast<Packet>(r.ReadByte()), Msg::PacketOf(m));
    const auto back = Msg::ReadMessage<M>(r);
    // Must be an ASSERT, because back is dereferenced below.
    ASSERT_TRUE(back.has_value());
    // Bytes left over would mean that the reader takes fewer than the writer produced.
    EXPECT_EQ(r.remaining(), 0);
    // Comparing written bytes spares the message types an equality operator, and still shows a
    // field that the reader loses.
    EXPECT_EQ(Payload(*back), Payload(m));
    // The stored size counts the identifier and the payload but not its own four bytes.
    EXPECT_EQ(frame->PeekInt(0), frame->dataSize() - 4);
}

// One endpoint of each address family, so the server messages below carry both.
const IPEndPoint kV4{asio::ip::make_address("192.168.1.20"), 27435};
const IPEndPoint kV6{asio::ip::make_address("2001:db8::7"), 5129};

// The braced values follow the order in which each struct declares its fields, so reordering a
// struct changes what these lines mean. Messages with optional or conditional fields appear once
// for each form.
TEST(Messages, EveryPayloadRoundTrips) {
    using namespace Msg;
    ExpectRoundTrip(Empty{});
    ExpectRoundTrip(Error{"boom"});
    ExpectRoundTrip(ServerLog{"line"});
    // With the start time this payload has 4 + 4 + 8 + 8 = 24 bytes, without it 16, and the
    // refusal has 4. The reader tells the first two apart by length.
    ExpectRoundTrip(ResponseID{kProtocolVersion, 7, 638000000000000, 637999999999000});
    ExpectRoundTrip(ResponseID{kProtocolVersion, 7, 638000000000000, std::nullopt});
    ExpectRoundTrip(ResponseID::Refused());
    ExpectRoundTrip(RequestPing{});
    ExpectRoundTrip(ResponsePing{123456789, 12});
    ExpectRoundTrip(RequestSetUDP{40000});
    ExpectRoundTrip(ResponseSetUDP{0});
    // Four bytes with the id, none without it.
    ExpectRoundTrip(RequestActivateUDP{9});
    ExpectRoundTrip(RequestActivateUDP{});
    ExpectRoundTrip(RequestSetName{"Zeynep"});
    ExpectRoundTrip(ResponseRenamePlayer{3, "Ömer"});
    ExpectRoundTrip(RequestNoDelay{true});
    ExpectRoundTrip(RequestSetTimeout{60});
    ExpectRoundTrip(ResponseConnected{});
    ExpectRoundTrip(RequestHTTPGet{"GET / HTTP/1.1\r\n\r\n"});

    ExpectRoundTrip(RequestJoinChannel{kAnyOpenChannel, "pw", "Map1", true, 8});
    ExpectRoundTrip(ResponseJoinChannel{4, true, {}});
    ExpectRoundTrip(ResponseJoinChannel{4, false, "Wrong password"});
    ExpectRoundTrip(RequestLeaveChannel{4});
    ExpectRoundTrip(ResponseLeaveChannel{4});
    ExpectRoundTrip(ResponsePlayerLeft{4, 2});
    ExpectRoundTrip(RequestCloseChannel{4});
    ExpectRoundTrip(RequestSetPlayerLimit{4, 10});
    ExpectRoundTrip(RequestLoadLevel{4, "Game"});
    ExpectRoundTrip(ResponseLoadLevel{4, "LoadingScreenMenu"});
    ExpectRoundTrip(RequestSetHost{4, 2});
    ExpectRoundTrip(ResponseSetHost{4, 2});
    ExpectRoundTrip(RequestChannelList{});
    ExpectRoundTrip(RequestDeleteChannel{4, true});
    ExpectRoundTrip(RequestLockChannel{4, true});
    // Persistent and locked give flags 1 | 4 = 5. The inner braces build the descriptor, the outer
    // ones the message.
    ExpectRoundTrip(
        ResponseUpdateChannel{{4, 8, ChannelDescriptor::MakeFlags(true, false, true, false)}});

    // The same object called by number and then by name; only the second form carries a string.
    ExpectRoundTrip(RequestRemoveRFC{4, RfcId::Of(40000, 3)});
    ExpectRoundTrip(RequestRemoveRFC{4, RfcId::Named(40000, "Shoot")});
    // The body is carried as raw bytes, so it need not be a complete creation body here.
    ExpectRoundTrip(RequestCreateObject{2, 4, 1, {{0, 5, 'S', 'p', 'a', 'w', 'n'}}});
    ExpectRoundTrip(ResponseCreateObject{2, 4, 32768, {{7, 1, 2}}});
    ExpectRoundTrip(RequestTransferObject{4, 5, 32768});
    ExpectRoundTrip(ResponseTransferObject{2, 4, 5, 32768, 32769});
    ExpectRoundTrip(RequestDestroyObject{4, 32768});
    ExpectRoundTrip(ResponseDestroyObject{0, 4, {32768, 32769, 40000}});
    ExpectRoundTrip(ForwardTargetNotFound{"Nobody"});
    ExpectRoundTrip(RequestSetOwner{4, 32768, 3});
    ExpectRoundTrip(ResponseSetOwner{4, 32768, 3});
    ExpectRoundTrip(RequestExport{11, {{4, 32768}, {5, 32769}}});
    // Two objects: the first has a numbered call with three bytes and a named call with none, the
    // second has no calls at all, so empty lists are covered too.
    const ExportedObjects exported = {
        {{{0, 1, 'P'}}, {{RfcId::Of(32768, 2), {{1, 2, 3}}}, {RfcId::Named(32768, "Hurt"), {}}}},
        {{{9}}, {}}};
    // The response carries the export already packed into a blob, while the import request below
    // takes the objects themselves.
    ExpectRoundTrip(ResponseExport{11, EncodeExport(exported)});
    ExpectRoundTrip(RequestImport{12, 4, exported});
    ExpectRoundTrip(ResponseImport{12, 4, {40000, 40001}});

    ExpectRoundTrip(RequestVerifyAdmin{"key"});
    ExpectRoundTrip(RequestCreateAdmin{"key"});
    ExpectRoundTrip(RequestRemoveAdmin{"key"});
    // Kicks by id and then by name. The name goes on the wire only when the id is 0, and the ban
    // lines follow the same rule.
    ExpectRoundTrip(RequestKick{RequestKick::kServer, 5, {}});
    ExpectRoundTrip(RequestKick{4, 0, "Troll"});
    ExpectRoundTrip(RequestBan{5, {}});
    ExpectRoundTrip(RequestBan{0, "10.0.0.1"});
    ExpectRoundTrip(RequestSetAlias{"device-1"});
    ExpectRoundTrip(RequestUnban{"Troll"});
    ExpectRoundTrip(RequestLogPlayers{});
    ExpectRoundTrip(RequestSetBanList{"a\nb"});
    ExpectRoundTrip(RequestReloadServerConfig{});
    ExpectRoundTrip(ResponseVerifyAdmin{5});
    ExpectRoundTrip(RequestRenameServer{"Istanbul 1"});
    ExpectRoundTrip(RequestSendChat{0, "gg"});
    ExpectRoundTrip(ResponseSendChat{5, "gg", true});
    ExpectRoundTrip(LobbyResponseSendChat{5, "Ali", "gg", false});
    ExpectRoundTrip(RequestGetFileList{"Saves"});
    ExpectRoundTrip(ResponseGetFileList{"Saves", {"a.dat", "b.dat"}});
    ExpectRoundTrip(RequestSaveFile{"a.dat", {{1, 2, 3}}});
    ExpectRoundTrip(RequestLoadFile{"a.dat"});
    ExpectRoundTrip(ResponseLoadFile{"missing.dat", {}});
    ExpectRoundTrip(RequestDeleteFile{"a.dat"});

    // One tree shared by the messages below; others pass nullptr to cover the form without a tree.
    auto tree = std::make_shared<DataNode>("Version", Value(kProtocolVersion));
    tree->SetHierarchy("chScore/kills", Value(int32_t{3}));
    tree->SetHierarchy("name", Value(std::string("Ali")));
    ExpectRoundTrip(RequestID{kProtocolVersion, "Ali", tree});
    ExpectRoundTrip(RequestID{kProtocolVersion, "Guest", nullptr});
    // The second player has sendDetails false, so the reader must not look for a name or data
    // after its flag.
    ExpectRoundTrip(ResponseJoiningChannel{4, {{2, true, "Ali", tree}, {3, false, {}, {}}}});
    ExpectRoundTrip(ResponsePlayerJoined{4, {2, true, "Ali", nullptr}});
    ExpectRoundTrip(RequestSetChannelData{4, "map/items", Value(Vector3{1, 2, 3})});
    ExpectRoundTrip(ResponseSetChannelData{4, "", Value(tree)});
    ExpectRoundTrip(ResponseChannelList{
        {{4, 2, 8, true, false, "Map1", tree}, {5, 0, 10, false, true, "Map2", nullptr}}});
    ExpectRoundTrip(RequestSetPlayerData{2, "chScore", Value(int32_t{7})});
    ExpectRoundTrip(ResponseSetPlayerData{2, "", Value(tree)});
    ExpectRoundTrip(RequestSetServerData{"motd", Value(std::string("hi"))});
    // A default-constructed value has to survive the trip as well.
    ExpectRoundTrip(ResponseSetServerData{"motd", Value()});
    ExpectRoundTrip(RequestSetPlayerSave{"Players/ali.dat", 2, {-5}});
    ExpectRoundTrip(RequestValidate{"version", Value(int32_t{2})});

    const ServerListEntry entry{"Server", 3, kV4, kV6};
    ExpectRoundTrip(RequestAddServer{kGameID, entry});
    ExpectRoundTrip(RequestRemoveServer{kGameID, kV4, kV6});
    ExpectRoundTrip(RequestServerList{});
    ExpectRoundTrip(ResponseServerList{{kGameID, {entry, {"Other", 0, kV4, kV4}}}});
}

// Pins the bytes themselves. Integers are little-endian and strings start with their length, so a
// change here is a change of the protocol.
TEST(Messages, ExactLayouts) {
    using namespace Msg;
    struct Case {
        const char* name;
        Bytes payload;
        Bytes expected;
    };
    // In the numbered call, object 2 and function 3 pack into one uint32 with the function in the
    // low byte: 3, 2, 0, 0. By name that byte is 0 and the string follows. In the successful join
    // the message is set to "x" yet not written. In the server entry the player count 2 takes two
    // bytes, the address is preceded by its length 4, and port 0x1234 appears as 0x34, 0x12.
    const std::vector<Case> cases = {
        {"refused handshake is one int32 0", Payload(ResponseID::Refused()), {0, 0, 0, 0}},
        {"numbered call has no name",
         Payload(RequestRemoveRFC{1, RfcId::Of(2, 3)}),
         {1, 0, 0, 0, 3, 2, 0, 0}},
        {"call by name",
         Payload(RequestRemoveRFC{1, RfcId::Named(2, "ab")}),
         {1, 0, 0, 0, 0, 2, 0, 0, 2, 'a', 'b'}},
        {"descriptor flags",
         Payload(ChannelDescriptor{1, 8, ChannelDescriptor::MakeFlags(true, true, true, true)}),
         {1, 0, 0, 0, 8, 0, 0x0F, 0}},
        {"join refusal carries the reason",
         Payload(ResponseJoinChannel{1, false, "x"}),
         {1, 0, 0, 0, 0, 1, 'x'}},
        {"join success carries none", Payload(ResponseJoinChannel{1, true, "x"}), {1, 0, 0, 0, 1}},
        {"kick by name",
         Payload(RequestKick{-1, 0, "x"}),
         {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 'x'}},
        {"server list entry",
         Payload(ServerListEntry{"s",
                                 2,
                                 {asio::ip::make_address("1.2.3.4"), 0x1234},
                                 {asio::ip::make_address("5.6.7.8"), 80}}),
         {1, 's', 2, 0, 4, 1, 2, 3, 4, 0x34, 0x12, 4, 5, 6, 7, 8, 80, 0}},
        {"file data behind an int32 size",
         Payload(RequestSaveFile{"f", {{9, 9}}}),
         {1, 'f', 2, 0, 0, 0, 9, 9}},
    };
    for (const Case& c : cases) {
        // EXPECT lets the remaining cases run after a mismatch, and the name tells which one
        // failed.
        EXPECT_EQ(c.payload, c.expected) << c.name;
    }
}

TEST(Messages, ForwardedCallsShareOneBody) {
    using namespace Msg;
    const std::vector<Value> args = {Value(int32_t{5}), Value(std::string("x"))};
    // The same identifiers that IsForward accepts; one added there belongs here too.
    for (Packet id : {Packet::ForwardToAll, Packet::ForwardToAllSaved, Packet::ForwardToOthers,
                      Packet::ForwardToOthersSaved, Packet::ForwardToHost, Packet::ForwardToPlayer,
                      Packet::ForwardByName, Packet::Broadcast, Packet::BroadcastAdmin}) {
        SCOPED_TRACE(std::string(PacketName(id)));
        for (const RfcId& rfc : {RfcId::Of(32768, 7), RfcId::Named(32768, "Shoot")}) {
            // Both targets are filled in for every identifier, so the checks below can show that
            // each one travels only with its own packet and otherwise reads back as the default.
            const ForwardCall call{id, 2, 9, "Bob", 4, rfc, {args}};
            BufferRef frame = MakePacket(call);
            BinaryReader& r = frame->BeginReading(4);
            ASSERT_EQ(static_cast<Packet>(r.ReadByte()), id);
            const auto back = ReadForward(id, r);
            ASSERT_TRUE(back);
            EXPECT_EQ(r.remaining(), 0);
            EXPECT_EQ(back->senderID, 2);
            EXPECT_EQ(back->targetID, id == Packet::ForwardToPlayer ? 9 : 0);
            EXPECT_EQ(back->targetName, id == Packet::ForwardByName ? "Bob" : "");
            EXPECT_EQ(back->channelID, 4);
            EXPECT_EQ(back->rfc, rfc);
            EXPECT_EQ(back->arguments.values, args);
        }
    }
    // The fixed part, as the server reads it before relaying.
    const Bytes body =
        Payload(ForwardCall{Packet::ForwardToPlayer, 1, 2, {}, 3, RfcId::Of(1, 4), {}});
    // Sender 1, target 2 and channel 3 take four bytes each; then come function 4 with object 1 as
    // 4, 1, 0, 0, and a zero for the empty argument list.
    EXPECT_EQ(body, (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 1, 0, 0, 0}));
    ByteStream s(body);
    BinaryReader r(s);
    // The bytes form a valid forward, so it is the identifier alone that gets them refused.
    EXPECT_FALSE(ReadForward(Packet::ServerLog, r));
}

TEST(Messages, CreationBodyTravelsVerbatim) {
    using namespace Msg;
    // Function id 0 selects the call by name, which makes functionName part of the payload.
    const CreationBody body{0, "SpawnPlayer", "Characters/Ninja", {{Value(Vector3{1, 2, 3})}}};
    const RequestCreateObject request{2, 4, 1, body.ToRest()};
    // Unpacks the body from the request that carries it, not from the original struct.
    const auto back = CreationBody::FromRest(request.body);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->functionName, "SpawnPlayer");
    EXPECT_EQ(back->templatePath, "Characters/Ninja");
    EXPECT_EQ(back->arguments.values, body.arguments.values);
    EXPECT_EQ((CreationBody{3, "ignored", "t", {}}.ToRest().bytes),
              (Bytes{3, 1, 't', 0}));  // a numbered function carries no name
}

// The count tops out at 65535, the largest 16-bit value. If 70000 merely wrapped, it would
// announce 70000 - 65536 = 4464 ids and leave the rest unread.
TEST(Messages, ListsLongerThanTheirCountAreCut) {
    Msg::ResponseDestroyObject destroyed{1, 2, {}};
    destroyed.objectIDs.assign(70000, 7u);
    ByteStream s(Payload(destroyed));
    BinaryReader r(s);
    const auto back = Msg::ReadMessage<Msg::ResponseDestroyObject>(r);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->objectIDs.size(), 65535u);
    // Shows that the writer drops the surplus ids themselves and does not just lower the count.
    EXPECT_EQ(r.remaining(), 0);
}

// Takes a payload without an identifier, as ReadMessage expects it.
template <typename M>
bool Refuses(const Bytes& payload) {
    ByteStream s(payload);
    BinaryReader r(s);
    return !Msg::ReadMessage<M>(r).has_value();
}

TEST(Messages, MalformedPayloadsAreRefused) {
    using namespace Msg;
    EXPECT_TRUE(Refuses<ResponsePlayerLeft>({1, 0, 0, 0, 2}));               // short
    EXPECT_TRUE(Refuses<RequestSetName>({5, 'a'}));                          // string past end
    // An empty path, then a count of 0x7FFFFFFF with no names behind it.
    EXPECT_TRUE(Refuses<ResponseGetFileList>({0, 0xFF, 0xFF, 0xFF, 0x7F}));  // huge count
    EXPECT_TRUE(Refuses<ResponseImport>({0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // An empty file name, then a size of 16 with a single byte behind it.
    EXPECT_TRUE(Refuses<RequestSaveFile>({0, 0x10, 0, 0, 0, 1}));  // size past end
    // The length 7 fits neither an IPv4 nor an IPv6 address.
    EXPECT_TRUE(Refuses<RequestRemoveServer>({1, 0, 7, 1, 2}));    // bad endpoint
    EXPECT_TRUE(Refuses<RequestActivateUDP>({1, 2}));              // partial id
    EXPECT_FALSE(Refuses<RequestActivateUDP>({}));                 // TCP form
    // The count promises one object and the data ends there.
    EXPECT_FALSE(DecodeExport({{1, 0, 0, 0}}).has_value());        // object missing
}

}  // namespace
}  // namespace VlmNET
