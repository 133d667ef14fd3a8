// The console's command report and the device check's report are one document type: this file
// includes the headers of both, and one document carries either report in turn and prints each
// through the same plain-text form.
#include <gtest/gtest.h>

#include <string>

#include "testprog/HealthReport.h"
#include "testprog/ReportDocument.h"
#include "testprog/console/CrCommand.h"

using namespace cronal::tst;

TEST(ReportDocument, CarriesTheConsoleReportAndTheCheckReportInTurn) {
    TKorHealthReport health;
    health.Summary = "Ошибок не обнаружено.";
    TCrNormalCommand command(0x06, "Прекращение");
    command.ResultText = "0, Ошибок нет";

    TReportDocument doc;
    BuildReport(command, true, doc);
    BuildHealthReport(health, doc);
    // The check's paragraphs start 10 points in: two blanks in the plain text.
    EXPECT_EQ(doc.PlainText(), "\n  Ошибок не обнаружено.\n\n") << "nothing of the console report is left";

    BuildReport(command, true, doc);
    std::string text = doc.PlainText();
    EXPECT_EQ(text.rfind("\n  0x06 - Прекращение\n", 0), 0u) << text;
    EXPECT_EQ(text.find("Ошибок не обнаружено."), std::string::npos) << "nothing of the check report is left";
}
