// The log trace of one command and the once-per-engine report of a refused thread priority.
// The process-wide log writes into a fresh temporary folder (CRONAL_LOG_DIR).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/LogFile.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/ThreadPriority.h"
#include "tests/support/ScriptedConnection.h"

namespace cronal::test {
namespace {

// Each command's code line is framed by two of these 62-dash debug lines, so every expected
// message list below starts with Separator, code line, Separator.
const std::string Separator = "[DEBUG] " + std::string(62, '-');

// Kept behind a shared_ptr so the test can still read the counts after the control has been moved
// into a device, and so two engines can add to the same counts.
struct TPriorityCounts {
    int Raised = 0;
    int Restored = 0;
};

// A priority control that the system always refuses (or always grants).
class TScriptedPriority : public TThreadPriority {
public:
    TScriptedPriority(std::shared_ptr<TPriorityCounts> counts, bool granted)
        : counts_(std::move(counts)), granted_(granted) {}
    // Counts every call. On refusal it fills errorText, which shows up in the log after
    // "SetThreadPriority failed. " in the test below.
    bool Raise(std::string& errorText) override {
        ++counts_->Raised;
        if (!granted_) errorText = "Operation not permitted";
        return granted_;
    }
    void Restore() override { ++counts_->Restored; }

private:
    std::shared_ptr<TPriorityCounts> counts_;
    bool granted_;
};

class CrDeviceLogTest : public ::testing::Test {
protected:
    // mkdtemp gives each run its own folder. The variable must be set before Logger() is first
    // used, because the log reads it only once.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/cronal-protocol-log-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        logDir_ = pattern;
        // Read once, at the log's first use, which is here.
        ::setenv("CRONAL_LOG_DIR", logDir_.c_str(), 1);
        Logger().SetEnabled(true);
    }
    // The log is disabled before its folder, daily files included, is deleted.
    static void TearDownTestSuite() {
        Logger().SetEnabled(false);
        std::filesystem::remove_all(logDir_);
    }

    // rfind(logDir_, 0) == 0 is a prefix test: it fails when something used the log before the
    // suite and fixed another folder. A granting control keeps refusal lines out of the other
    // tests. The current file size becomes the offset, so only this test's lines are read back.
    void SetUp() override {
        ASSERT_EQ(Logger().LogDir().rfind(logDir_, 0), 0u) << Logger().LogDir();
        scripted_.Device->SetThreadPriorityControl(std::make_unique<TScriptedPriority>(priority_, true));
        offset_ = LogText().size();
    }

    // The file is read in binary so the CR of each CR LF survives for the check in NewMessages. A
    // missing file reads as an empty string.
    static std::string LogText() {
        std::ifstream file(Logger().DailyFileName(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The messages (level prefix and text) of the lines written since SetUp.
    std::vector<std::string> NewMessages() {
        // The offset is advanced, so each call returns only the lines written since the previous
        // call.
        const std::string text = LogText().substr(offset_);
        offset_ += text.size();
        std::vector<std::string> messages;
        std::istringstream lines(text);
        std::string current;
        while (std::getline(lines, current, '\n')) {
            // getline splits on LF and leaves the CR in place. A line without it is reported, and
            // the CR is stripped before parsing.
            EXPECT_FALSE(current.empty() || current.back() != '\r') << "no CR LF: " << current;
            if (!current.empty() && current.back() == '\r') current.pop_back();
            // "[stamp ] [thread] message": the message starts after the second "] ".
            const size_t stamp = current.find("] [");
            const size_t thread = stamp == std::string::npos ? stamp : current.find("] ", stamp + 3);
            // A line is taken only if it starts with "[" and has a thread field of at least 8
            // characters between "] [" and the next "] ". For example, with "] [" at index 20, the
            // next "] " must be at index 31 or later (31 - 20 - 3 = 8).
            if (current.rfind("[", 0) == 0 && thread != std::string::npos && thread - stamp - 3 >= 8)
                messages.push_back(current.substr(thread + 2));
            else
                ADD_FAILURE() << "malformed line: " << current;
        }
        return messages;
    }

    static std::string logDir_;
    TScriptedDevice scripted_;
    // These references bind into scripted_, which is declared first, so it is already built when
    // they are initialised.
    TCrDevice& device_ = *scripted_.Device;
    TScriptedConnection& connection_ = *scripted_.Connections[0];
    std::shared_ptr<TPriorityCounts> priority_ = std::make_shared<TPriorityCounts>();
    size_t offset_ = 0;
};

std::string CrDeviceLogTest::logDir_;

// The first answer is damaged, so the device re-requests it and gets it intact. The one re-request
// is logged as retry 2, and no error line is written.
TEST_F(CrDeviceLogTest, TraceOfOneCommandWithAReRequest) {
    connection_.SendScript = {TSendStep::Reply(Damaged(AnswerFrame(Bytes({0x00}))))};
    connection_.RepeatScript = {TRepeatStep::Reply(AnswerFrame(Bytes({0x00})))};
    ByteString answer;
    EXPECT_EQ(device_.Send(Bytes({0x26}), answer), 0);
    EXPECT_EQ(NewMessages(), (std::vector<std::string>{Separator, "[DEBUG] 26h, Инициализация архива", Separator,
                                                       "[DEBUG] Read answer, retry 2", "[DEBUG] 0, Ошибок нет"}));
}

TEST_F(CrDeviceLogTest, ResultLineLevelFollowsSuccess) {
    struct Case {
        ByteString command;
        ByteString answer;
        std::string codeLine;
        std::string resultLine;
    };
    // The level follows success: codes 0 and 128 log at debug, while 2 and the length error 105
    // log at error. The last case's two-byte answer is not framed by AnswerFrame, which gives the
    // wrong length.
    const Case cases[] = {
        {Bytes({0x07}), AnswerFrame(Bytes({0x80})), "[DEBUG] 07h, Получить состояние",
         "[DEBUG] 128, Ошибок нет, ЭКЛЗ близка к заполнению"},
        {Bytes({0x0A}), AnswerFrame(Bytes({0x02})), "[DEBUG] 0Ah, Закрытие архива",
         "[ERROR] 2, Некорректное состояние ЭКЛЗ"},
        {Bytes({0xA6, 0x01}), AnswerFrame(Bytes({0x00})), "[DEBUG] A6h, Неизвестная команда", "[DEBUG] 0, Ошибок нет"},
        {Bytes({0x23, 0x00, 0x01}), Bytes({0x02, 0x00}), "[DEBUG] 23h, Запрос  итогов смены",
         "[ERROR] 105, Неверная длина ответа"},
    };
    for (const Case& c : cases) {
        connection_.SendScript = {TSendStep::Reply(c.answer)};
        ByteString answer;
        device_.Send(c.command, answer);
        EXPECT_EQ(NewMessages(), (std::vector<std::string>{Separator, c.codeLine, Separator, c.resultLine}));
    }

    // A checksum that stays wrong is logged at error level after the re-requests.
    device_.SetRetryCount(2);
    connection_.SendScript = {TSendStep::Reply(Damaged(AnswerFrame(Bytes({0x00}))))};
    connection_.RepeatScript = {TRepeatStep::Reply(Damaged(AnswerFrame(Bytes({0x00}))))};
    ByteString answer;
    EXPECT_EQ(device_.Send(Bytes({0x07}), answer), ResultInvalidCRC);
    EXPECT_EQ(NewMessages(), (std::vector<std::string>{Separator, "[DEBUG] 07h, Получить состояние", Separator,
                                                       "[DEBUG] Read answer, retry 2",
                                                       "[ERROR] 104, Неверное значение CRC"}));
}

TEST_F(CrDeviceLogTest, TransportFailureHasNoResultLine) {
    device_.SetRetryCount(3);
    // The first frame's answer is lost and both re-requests fail, so Send throws and logs no
    // result line. The second Reply step is never used: the frame was written only once.
    connection_.SendScript = {TSendStep::Lost(), TSendStep::Reply(AnswerFrame(Bytes({0x00})))};
    connection_.RepeatScript = {TRepeatStep::Fail(), TRepeatStep::Fail()};
    ByteString answer;
    EXPECT_THROW(device_.Send(Bytes({0x10, 0x01}), answer), EDriverError);
    EXPECT_EQ(NewMessages(), (std::vector<std::string>{Separator, "[DEBUG] 10h, Продажа", Separator,
                                                       "[DEBUG] Read answer, retry 2",
                                                       "[DEBUG] Read answer, retry 3"}));
    EXPECT_EQ(connection_.FrameWrites.size(), 1u);  // the sale was not registered twice
}

TEST_F(CrDeviceLogTest, PriorityRefusalIsLoggedOncePerEngine) {
    auto counts = std::make_shared<TPriorityCounts>();
    device_.SetThreadPriorityControl(std::make_unique<TScriptedPriority>(counts, false));
    // Command one is answered. Command two meets three silent steps and throws. Command three
    // takes the final Reply.
    connection_.SendScript = {TSendStep::Reply(AnswerFrame(Bytes({0x00}))), TSendStep::Silent(),
                              TSendStep::Silent(), TSendStep::Silent(), TSendStep::Reply(AnswerFrame(Bytes({0x00})))};
    ByteString answer;
    device_.Send(Bytes({0x07}), answer);
    EXPECT_THROW(device_.Send(Bytes({0x07}), answer), EDriverError);
    device_.Send(Bytes({0x07}), answer);

    std::vector<std::string> messages = NewMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "[ERROR] SetThreadPriority failed. Operation not permitted");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), messages[0]), 1);
    // The exchanges went on at normal priority; after the refusal the engine stops asking.
    EXPECT_EQ(device_.Statistics().CommandCount, 2);
    EXPECT_EQ(counts->Raised, 1);

    // Another engine reports it again, once.
    TScriptedDevice other;
    // A new engine makes its own first Raise, so the refusal is logged once more, though the
    // counts are shared.
    other.Device->SetThreadPriorityControl(std::make_unique<TScriptedPriority>(counts, false));
    other.Connections[0]->SendScript = {TSendStep::Reply(AnswerFrame(Bytes({0x00}))),
                                        TSendStep::Reply(AnswerFrame(Bytes({0x00})))};
    other.Device->Send(Bytes({0x07}), answer);
    other.Device->Send(Bytes({0x07}), answer);
    messages = NewMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[ERROR] SetThreadPriority failed. Operation not permitted"),
              1);
}

}  // namespace
}  // namespace cronal::test
