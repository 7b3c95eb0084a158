#pragma once

#include <cstddef>
#include <cstdint>

#include "MessageHeader.h"

// Messages between the main window and the service manager (the result messages are in
// TestRecord.h). Packed plain structs, made with makeMessage<M>(id).
#pragma pack(push, 1)
// Window -> service manager: query the tester on this port number (0 to 99). `queryId` is the
// window's own number for the query, so that a stop is never taken for a later query.
struct QueryDataRequest
{
    MessageHeader header;
    std::uint16_t portNumber = 0;
    std::uint32_t queryId = 0;
};

// Window -> service manager: end the query with this id at once. Taken on arrival, not queued
// behind the running query.
struct QueryStopRequest
{
    MessageHeader header;
    std::uint32_t queryId = 0;
};

// How a query ended.
enum class QueryOutcome : std::uint32_t
{
    AllRead = 1,           // every result the tester gave was read
    SomeMissing = 2,       // some results were lost on the line (missingResults says how many)
    TesterStopped = 3,     // the tester answered, then stopped answering: the rest was not asked
    TesterSilent = 4,      // the tester never answered
    Unreadable = 5,        // bytes came back, but no reply could be brought in step
    Disconnected = 6,      // the device went away during the query
    StoppedByOperator = 7, // Stop was pressed
    PortMissing = 8,       // the port could not be opened: no such device
    PortBusy = 9,          // ... another program holds it
    PortNoPermission = 10, // ... the user may not open it
    PortNotSerial = 11,    // ... the path is no serial device
    PortRefused = 12,      // ... refused for another reason
};

// Service manager -> window: the query has ended, with its outcome. `missingMask` has bit i set for
// the i-th result message of the query order (date first) that was lost.
struct QueryDataFinished
{
    MessageHeader header;
    std::uint32_t outcome = 0; // QueryOutcome
    std::uint16_t missingResults = 0;
    std::uint16_t missingMask = 0;
    std::uint32_t queryId = 0;
};

// Window -> service manager: export this report picture into a document. Both texts are GBK,
// zero-terminated, cut to the field size less one byte (Codec::toField), "/" as separator. `jobId`
// is the window's number for the export; its outcome carries it back.
struct SaveDataRequest
{
    MessageHeader header;
    char picturePath[1024] = {};
    char docPath[256] = {};
    std::uint32_t jobId = 0;
};

// Window -> service manager: look for testers on every port number (0 to 99). The search opens the
// ports, so it runs where queries run, on the service manager's thread, never beside one.
struct PortSearchRequest
{
    MessageHeader header;
    std::uint32_t searchId = 0;
};

// Service manager -> window: the port numbers a tester answered on, ascending, `portCount` of them.
struct PortSearchAnswer
{
    MessageHeader header;
    std::uint32_t searchId = 0;
    std::uint8_t portCount = 0;
    std::uint8_t ports[100] = {};
};

// How an export ended, as the service manager learnt it.
enum class SaveOutcome : std::uint32_t
{
    Saved = 1,              // the helper closed its job and the document is new at its path
    NotSaved = 2,           // the helper closed its job, but no new document is at its path
    HelperMissing = 3,      // the SaveDataProcess program does not exist
    HelperNotStarted = 4,   // the program could not be started
    EndedBeforeJob = 5,     // the helper ended before it asked for the job
    EndedWithoutResult = 6, // the helper took the job and ended without closing it
    NoResultInTime = 7,     // the helper gave no result within its time bound
};

// Service manager -> window: the outcome of one export, with the document path and the job it was
// for (two exports may name one path).
struct SaveDataOutcome
{
    MessageHeader header;
    std::uint32_t outcome = 0; // SaveOutcome
    char docPath[256] = {};
    std::uint32_t jobId = 0;
};
#pragma pack(pop)

static_assert(sizeof(QueryDataRequest) == 14 && offsetof(QueryDataRequest, portNumber) == 8);
static_assert(offsetof(QueryDataRequest, queryId) == 10);
static_assert(sizeof(QueryStopRequest) == 12 && offsetof(QueryStopRequest, queryId) == 8);
static_assert(sizeof(QueryDataFinished) == 20 && offsetof(QueryDataFinished, outcome) == 8);
static_assert(offsetof(QueryDataFinished, missingResults) == 12 && offsetof(QueryDataFinished, queryId) == 16);
static_assert(sizeof(SaveDataRequest) == 1292 && offsetof(SaveDataRequest, jobId) == 1288);
static_assert(offsetof(SaveDataRequest, picturePath) == 8 && offsetof(SaveDataRequest, docPath) == 1032);
static_assert(sizeof(SaveDataOutcome) == 272 && offsetof(SaveDataOutcome, outcome) == 8);
static_assert(offsetof(SaveDataOutcome, jobId) == 268);
static_assert(offsetof(SaveDataOutcome, docPath) == 12);
static_assert(sizeof(PortSearchRequest) == 12 && offsetof(PortSearchRequest, searchId) == 8);
static_assert(sizeof(PortSearchAnswer) == 113 && offsetof(PortSearchAnswer, portCount) == 12);
static_assert(offsetof(PortSearchAnswer, ports) == 13);
