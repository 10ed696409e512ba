// The replication log parser. For any file it reads event after event until the end, each
// read taking at least one line, and every record's JSON (as the command-line tool prints
// it) reads back as the record's 13 strings.
// Input: the file's bytes, read as the reader reads a file (blocks, CR/LF/CR LF, Windows-1251).

#include "FuzzCheck.h"
#include "XrCodePage.h"
#include "XrReplLogParser.h"

#include <QJsonArray>
#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    TXrBytesLineReader reader(Fuzz::Bytes(AData, ASize), TXrCodePage::Windows1251());
    std::size_t records = 0;
    while (!reader.EndOfStream()) {
        const TXrReplRecord record = TXrReplLogParser::GetNewRecord(reader);
        FUZZ_CHECK(++records <= ASize, "every event takes at least one line");
        QJsonParseError error{};
        const QJsonDocument json = QJsonDocument::fromJson(ReplRecordToJson(record), &error);
        FUZZ_CHECK(error.error == QJsonParseError::NoError && json.isArray(), "a record's JSON is an array");
        const QJsonArray values = json.array();
        FUZZ_CHECK(values.size() == qsizetype(ReplRecordParamCount), "a record's JSON has its 13 strings");
        for (std::size_t i = 0; i < ReplRecordParamCount; ++i)
            FUZZ_CHECK(values[qsizetype(i)].toString() == record[i], "a record's JSON reads back as the record");
    }
    return 0;
}
