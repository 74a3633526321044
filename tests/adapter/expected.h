// Response bodies the adapter's tests expect in more than one place: the
// writer's own test and the whole run against the simulator give the same.
#pragma once

// testFailoverStart of group GA: its two snapshot devices exposed, 204 and 205.
inline const char *const kTestFailoverStartGA =
    "  <TestFailoverStartResults>\n"
    "    <TargetGroups>\n"
    "      <TargetGroup key=\"GA\">\n"
    "        <Snapshot id=\"GA\">\n"
    "          <RecoveryPoint id=\"latest\">\n"
    "            <Name>GA</Name>\n"
    "            <Time>2010-07-10T02:10:00.0</Time>\n"
    "          </RecoveryPoint>\n"
    "          <TargetDevices>\n"
    "            <TargetDevice key=\"204\">\n"
    "              <Snapshot id=\"204\">\n"
    "                <Identity>\n"
    "                  <Wwn>60:06:0E:80:12:34:56:00:50:40:12:34:00:00:00:CC</Wwn>\n"
    "                </Identity>\n"
    "              </Snapshot>\n"
    "            </TargetDevice>\n"
    "            <TargetDevice key=\"205\">\n"
    "              <Snapshot id=\"205\">\n"
    "                <Identity>\n"
    "                  <Wwn>60:06:0E:80:12:34:56:00:50:40:12:34:00:00:00:CD</Wwn>\n"
    "                </Identity>\n"
    "              </Snapshot>\n"
    "            </TargetDevice>\n"
    "          </TargetDevices>\n"
    "        </Snapshot>\n"
    "      </TargetGroup>\n"
    "    </TargetGroups>\n"
    "  </TestFailoverStartResults>\n";
