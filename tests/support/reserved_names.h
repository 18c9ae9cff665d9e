// The four reserved stream names, spelled out here rather than taken from
// the program, so that tests of every layer check its list instead of
// repeating it.
#pragma once

#include <string>

namespace quorvent::testhelp {

// The hex escapes are closed off: "\x05D..." would read as one byte 0x5D.
inline const std::string kFirstReserved = std::string(":\x05") + "DocumentSummaryInformation";
inline const std::string kSecondReserved = std::string(":\x05") + "SebiesnrMkudrfcoIaamtykdDa";
inline const std::string kThirdReserved = std::string(":\x05") + "SummaryInformation";
inline const std::string kFourthReserved = ":{4c8cc155-6c1e-11d1-8e41-00c04fb9386d}";

}  // namespace quorvent::testhelp
