#pragma once

// The program's IRC connection: started when --irc or the IRC key names an address, its
// events shown as transcript lines on the main thread, with the bridge's two sides
// (bridge_parts.h): the LAN's users on IRC, each through a connection of its own, and the IRC
// users' lines as theirs on the LAN.

struct IrcSettings;

// Connects in the background to the settings' server and channel, as the stored URL's
// nickname or the own one mapped for IRC with "_br" after it. Nothing when not enabled.
void StartBridge(const IrcSettings& settings);
// Says QUIT on every connection at once and waits for their ends while serving what they
// send to the main thread (a QUIT's two seconds at most once connected). Nothing when none
// was started.
void StopBridge();
