"""The program in a terminal: tmux plays the terminal, keys go in with send-keys and the
screen comes back with capture-pane. Every program runs in a network namespace of its own
(only its loopback, broadcasting to 127.255.255.255), so nothing leaves the machine.
"""

import itertools
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
BINARY = os.environ.get("TESSARINE_BIN") or str(REPO / "build" / "default" / "tessarine")
SCALE = float(os.environ.get("TESSARINE_TIMEOUT_SCALE", "1"))
# How long a wait for the screen lasts before the test fails: a passing test waits only as
# long as the program takes, and on a loaded machine that can be seconds.
WAIT = 30.0

# After the program: its exit status and the terminal's line discipline, as the shell sees
# it, so that a terminal left in raw mode shows.
RUN_SCRIPT = """\
ip link set lo up || exit 99
cd "$1"
{before}
{run} --ui=tty {redirect}
echo "exit=$?"
echo "stty: $(stty -a | tr ' ;' '\\n\\n' | grep -E '^-?(icanon|echo|isig)$' | tr '\\n' ' ')"
sleep 60
"""

# A tmux server per terminal, each on a socket name of its own: a server just killed may
# still be going away when the next one starts.
SERVERS = itertools.count()

needs_terminal = unittest.skipUnless(
    os.geteuid() == 0 and shutil.which("tmux") and shutil.which("unshare")
    and os.path.exists(BINARY),
    "the terminal tests need root (network namespaces), tmux and the program")


class Check:
    """A condition on the screen's rows for Terminal.wait_for, named for its failure."""

    def __init__(self, name, test):
        self.name, self.test = name, test

    def __call__(self, lines):
        return self.test(lines)

    def __repr__(self):
        return self.name


def row(n, pattern):
    """Row n of the screen matches `pattern` (re.search)."""
    return Check(f"row {n} matching {pattern!r}",
                 lambda lines: n < len(lines) and re.search(pattern, lines[n]) is not None)


class Terminal:
    """One program in a tmux pane of its own size, on a tmux server of the test's own."""

    def __init__(self, test, cols=100, rows=30, settings=None, before="", stdin=None,
                 peer=False, peer_settings=None):
        """stdin: a file for the program's standard input instead of the terminal (the
        program then runs for 20 seconds at most). peer: a second program, "Boris", runs
        headless in the same network namespace, driven by script lines (peer()), with the
        same settings but for peer_settings."""
        self.dir = Path(tempfile.mkdtemp(prefix="tessarine-tty-"))
        test.addCleanup(shutil.rmtree, self.dir, True)
        ini = {"NICKNAME": "Anna", "USHOW": "0", "BCAST": "127.255.255.255",
               "PORT": str(20000 + os.getpid() % 20000)}
        ini.update(settings or {})
        (self.dir / "TS2.INI").write_text(
            "[TSOS2]\n" + "".join(f"{k}={v}\n" for k, v in ini.items()))
        self.peer_fd = None
        if peer:
            (self.dir / "peer").mkdir()
            ini["NICKNAME"] = "Boris"
            ini.update(peer_settings or {})
            (self.dir / "peer" / "TS2.INI").write_text(
                "[TSOS2]\n" + "".join(f"{k}={v}\n" for k, v in ini.items()))
            os.mkfifo(self.dir / "peer.in")
            before += ('\n(cd "$1/peer" && exec "$2" --headless --script <"$1/peer.in"'
                       ' >"$1/peer/out.log" 2>&1) &')
        run, redirect = '"$2"', ""
        if stdin:
            run, redirect = 'timeout --foreground 20 "$2"', f"<{stdin}"
        (self.dir / "run.sh").write_text(
            RUN_SCRIPT.format(before=before, run=run, redirect=redirect))
        self.socket = f"tessarine-tty-{os.getpid()}-{next(SERVERS)}"
        test.addCleanup(self._tmux, "kill-server", check=False)
        self._tmux("new-session", "-d", "-s", "t", "-x", str(cols), "-y", str(rows),
                   "-e", "LANG=C.UTF-8", "-e", "TERM=tmux-256color",
                   f"unshare -n sh {self.dir}/run.sh {self.dir} {BINARY}")
        if peer:
            deadline = time.monotonic() + WAIT * SCALE
            while self.peer_fd is None:
                try:  # once the peer has its end of the pipe open
                    self.peer_fd = os.open(self.dir / "peer.in", os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.05)
            test.addCleanup(os.close, self.peer_fd)
            test.addCleanup(self.peer, "quit")

    def peer(self, *lines):
        """Script lines for the peer (frontends/headless/README.md)."""
        os.write(self.peer_fd, "".join(line + "\n" for line in lines).encode())

    def peer_says(self, text, timeout=WAIT):
        """Waits until the peer's output has the line text (a transcript line, as the peer
        shows its selected conversation's lines, without the name of the conversation)."""
        deadline = time.monotonic() + timeout * SCALE
        log = self.dir / "peer" / "out.log"
        while text not in log.read_text(errors="replace").splitlines():
            if time.monotonic() > deadline:
                raise AssertionError(f"the peer never said {text!r}:\n" + log.read_text())
            time.sleep(0.05)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True, check=check, timeout=WAIT)

    def keys(self, *keys):
        self._tmux("send-keys", "-t", "t", *keys)

    def text(self, text):
        self._tmux("send-keys", "-t", "t", "-l", text)

    def screen(self, attributes=False):
        """The rows of the screen; with attributes, with the escapes that set them."""
        return self._tmux("capture-pane", "-p", *(["-e"] if attributes else []),
                          "-t", "t").stdout.split("\n")

    def query(self, fmt):
        return self._tmux("display-message", "-p", "-t", "t", fmt).stdout.strip()

    CURSOR = "#{cursor_x} #{cursor_y} #{cursor_flag}"

    @staticmethod
    def _cursor(text):
        x, y, shown = text.split()
        return int(x), int(y), shown == "1"

    def cursor(self):
        """(column, row, shown) of the terminal's cursor."""
        return self._cursor(self.query(self.CURSOR))

    def snapshot(self):
        """The rows of the screen and the cursor, as one moment shows them: tmux runs the two
        commands without taking the program's output in between."""
        out = self._tmux("capture-pane", "-p", "-t", "t", ";",
                         "display-message", "-p", "-t", "t", self.CURSOR).stdout
        rows, _, cursor = out[:-1].rpartition("\n")
        return (rows + "\n").split("\n"), self._cursor(cursor)

    def wait_for(self, *what, timeout=WAIT, cursor=None):
        """The screen once every condition of `what` holds (a regex searched in the whole
        screen, or a predicate of its rows) and, if given, the cursor is right: `cursor` is
        its (column, row, shown), or a predicate of the rows and that.

        The terminal shows a frame as the program's output reaches it, a part at a time, so
        a screen that shows one thing of a frame may not show the rest yet: whatever a test
        reads of one frame is waited for together. A predicate that fails on a screen
        without the rows it looks for (StopIteration, IndexError, ValueError) does not hold."""
        def holds(w, lines, at=None):
            try:
                if isinstance(w, str):
                    return re.search(w, "\n".join(lines), re.M) is not None
                return bool(w(lines) if at is None else w(lines, at))
            except (StopIteration, IndexError, ValueError):
                return False

        deadline = time.monotonic() + timeout * SCALE
        while True:
            lines, at = self.snapshot()
            failing = [w for w in what if not holds(w, lines)]
            if cursor is None:
                cursor_right = True
            elif callable(cursor):
                cursor_right = holds(cursor, lines, at)
            else:
                cursor_right = at == cursor
            if not failing and cursor_right:
                return lines
            if time.monotonic() > deadline:
                why = [f"screen never showed {w!r}" for w in failing]
                if not cursor_right:
                    why.append(f"cursor at {at}, not {cursor!r}")
                raise AssertionError("; ".join(why) + ":\n" + "\n".join(lines))
            time.sleep(0.05)

    def wait_ready(self, *more, cursor=None):
        """The main window, up and joined to #Main (the line of one's own arrival), once
        `more` holds too (see wait_for)."""
        return self.wait_for(r"Anna enters the chat", *more, cursor=cursor)

    def after_exit(self):
        """The program's exit status and the shell's terminal flags once it has ended."""
        lines = self.wait_for(r"^stty: ")
        status = next(l for l in lines if l.startswith("exit="))
        stty = next(l for l in lines if l.startswith("stty: ")).split()[1:]
        return int(status.split("=")[1]), sorted(stty)

    def type_lines(self, first, last):
        for n in range(first, last + 1):
            self.text(f"line {n}")
            self.keys("Enter")

    @staticmethod
    def transcript(lines):
        """The rows of the transcript: inside the frame that has the channel selector."""
        top = next(i for i, l in enumerate(lines) if re.match(r" ┌\w+:.#Main", l))
        bottom = next(i for i in range(top + 1, len(lines)) if lines[i].startswith(" └"))
        return [l[2:l.index("│", 2)] for l in lines[top + 1:bottom]]

    @staticmethod
    def typed(lines):
        """The rows of the transcript without the notice that nobody else answers: the
        program writes it once it has been alone for five seconds, which a test that types
        many lines on a busy machine can outlast, so it may follow the last line typed."""
        rows, notice = [], False
        for row in Terminal.transcript(lines):
            notice = notice or re.match(r"No one else answers on port \d+\. ", row) is not None
            if not notice:
                rows.append(row)
            notice = notice and "nobody else is on this network." not in row
        return rows

    def marked(self, text, row_text):
        """Whether the screen's row holding row_text shows text in reverse video."""
        for row in self.screen(attributes=True):
            if row_text in re.sub(r"\x1b\[[0-9;]*m", "", row):
                return bool(re.search(r"\x1b\[[0-9;]*\b7m" + re.escape(text), row))
        return False

    @staticmethod
    def focus_marks(lines):
        """(row, what follows) for each mark of the focused control on the screen."""
        return [(row, line[col + 1:]) for row, line in enumerate(lines)
                for col, ch in enumerate(line) if ch == "►"]

    def program_pid(self):
        session = self.query("#{pane_pid}")  # the pane's processes are a session of its own
        found = subprocess.run(["pgrep", "-s", session, "-x", "tessarine"],
                               capture_output=True, text=True, timeout=WAIT).stdout.split()
        return int(found[0])

    def setting(self, key):
        for line in (self.dir / "TS2.INI").read_text().splitlines():
            if line.startswith(key + "="):
                return line.split("=", 1)[1]
        return None


@needs_terminal
class TerminalWindowTest(unittest.TestCase):
    def test_main_window_draws_every_part(self):
        def channel_and_user_list(lines):
            channel = next(i for i, l in enumerate(lines) if "#Main" in l)
            return (re.search(r"┌\w+:─#Main\s+▼─+┐", lines[channel])
                    and "User's in chat:" in lines[channel + 1]
                    and lines[channel + 1].endswith("┐")
                    and re.search(r"│Anna \[\w+\s*\]", lines[channel + 2]))

        term = Terminal(self)
        # The user list keeps to the right edge, the input line is the bottom row but one
        # and has the cursor, next to the button.
        term.wait_ready(row(0, "Tessarine"), row(1, r"^ Modes\s+Options\b"),
                        row(2, r"┌Topic:─+┐"),
                        Check("the channel selector over the user list", channel_and_user_list),
                        row(27, re.escape("[Update!]")), cursor=(2, 27, True))

    def test_empty_input_line_is_marked_and_has_the_cursor_and_the_status_line_names_keys(self):
        term = Terminal(self)
        # The field's cells up to the button, with the focus mark before them; the nickname
        # field is marked too, but not focused.
        term.wait_ready(row(27, r"^ ►_{60,} +\[Update!\]"),
                        row(29, r"^ F10 Menu  F6 Next control  Shift-F6 Previous  Ctrl-Q Close"),
                        row(7, r"  Nick: Anna_+$"),
                        Check("one focus mark", lambda ls: len(term.focus_marks(ls)) == 1),
                        cursor=(2, 27, True))

    def test_f6_and_shift_f6_walk_every_control_as_they_are_read(self):
        term = Terminal(self)
        term.wait_ready()
        # From the input line on: the button, the topic, the channel selector, the nickname
        # field, the transcript, the user list, and round to the input line.
        order = [(27, r"^\[Update!\]"), (3, r"^ +│$"), (7, r"^#Main "), (7, r"^Anna_+$"),
                 (8, r"^Anna enters the chat\."), (9, r"^Anna \["), (27, r"^_+ +\[Update!\]")]

        def focus_is(row, after):
            return lambda lines: [(r, bool(re.search(after, a)))
                                  for r, a in term.focus_marks(lines)] == [(row, True)]

        for row, after in order:
            term.keys("F6")
            term.wait_for(focus_is(row, after))
        for row, after in reversed([(27, r"^_")] + order[:-1]):
            term.keys("S-F6")
            term.wait_for(focus_is(row, after))

    def test_down_opens_the_channel_selector(self):
        term = Terminal(self)
        term.wait_ready()
        term.keys("S-F6", "S-F6", "S-F6", "S-F6")  # user list, transcript, nickname, selector
        term.wait_for(r"►#Main ")
        term.keys("Down")
        term.wait_for(r"┌─+┐.*\n.*│#Main +│.*\n.*└─+┘")  # its list, under it
        term.keys("Enter")
        term.wait_for(lambda lines: not any(re.search(r"│#Main +│", l) for l in lines))

    def test_choosing_a_conversation_gives_the_keys_back_to_the_input_line(self):
        term = Terminal(self)
        term.wait_ready()
        term.text("/joinc tea")
        term.keys("Enter")
        term.wait_for(r"┌\w+:─#tea ")  # what the user joins is selected
        # Another conversation, and the one selected already: either way the next line typed
        # goes to the input line, not to the selector.
        for keys, chosen in ((["Down", "Up", "Enter"], "#Main"), (["Down", "Enter"], "#Main")):
            with self.subTest(keys=keys):
                term.keys("S-F6", "S-F6", "S-F6", "S-F6")  # user list, transcript, nick, selector
                term.wait_for(r"►#\w+ ")
                term.keys(*keys)
                term.wait_for(rf"┌\w+:─{chosen} .*\n(.*\n)*^ ►_+ +\[Update!\]")
                term.text("typed")
                term.wait_for(r"^ ►typed_+ +\[Update!\]")
                term.keys("C-u")

    def test_the_input_line_edits_as_a_terminal_does(self):
        term = Terminal(self)
        term.wait_ready()
        term.text("/me dances here")
        steps = [  # keys, then the field's text and the cursor's column
            (["C-w"], "/me dances ", 13),
            (["C-w"], "/me ", 6),
            (["C-a"], "/me ", 2),
            (["C-e"], "/me ", 6),
            (["Home"], "/me ", 2),
            (["End", "Left", "Left", "C-u"], "e ", 2),
            (["End", "C-u"], "", 2),
        ]
        for keys, text, column in steps:
            with self.subTest(keys=keys):
                term.keys(*keys)
                # Some keys move the cursor only: the text alone would not say they were taken.
                term.wait_for(row(27, rf"^ ►{re.escape(text)}_+ +\[Update!\]$"),
                              cursor=(column, 27, True))

    def test_the_nickname_field_is_labelled_and_only_the_focused_field_has_the_cursor(self):
        term = Terminal(self)
        term.wait_ready(row(7, r"┐  Nick: Anna_+$"))
        term.keys("S-F6", "S-F6", "S-F6")  # the user list, the transcript, the nickname field
        term.wait_for(row(7, r"┐  Nick:►Anna_+$"),
                      row(27, r"^  _+ +\[Update!\]"),  # the input line: no mark
                      cursor=lambda ls, at: at == (ls[7].index("Anna") + 4, 7, True))
        term.keys("S-F6")  # the channel selector takes no typing: no cursor anywhere
        term.wait_for(r"►#Main ", cursor=lambda ls, at: not at[2])

    def test_a_received_message_says_what_its_field_is_for_and_alt_keys_press_its_buttons(self):
        term = Terminal(self, peer=True)
        term.wait_for(r"│Boris \[")
        term.peer("wait 30 103 Anna")  # Boris writes to the first in his list: Anna, once listed
        log = term.dir / "peer" / "out.log"
        for key, reply in (("M-o", None), ("M-c", None), ("M-q", "|  fine")):
            with self.subTest(key=key):
                term.peer("dblclick 103 0", "type 116 Are you there?", "click 1")
                term.wait_for(r"is waiting  F8 Bring it up")
                term.keys("F8")
                term.wait_for(r"┌─+ Message from 'Boris' ─+┐",
                              re.escape("Type your reply below; Quote sends it with the message."),
                              r"\[ Okay \] +\[Cancel\] +\[ Quote \]")  # the buttons' texts
                term.text("fine")
                term.keys(key)
                term.wait_for(lambda ls: not any("Message from 'Boris'" in l for l in ls))
                if reply:
                    term.peer_says(reply)
        self.assertEqual(log.read_text().count("|  fine"), 1, "only Quote sent a reply")

    def test_a_message_arriving_while_the_user_types_waits_behind(self):
        term = Terminal(self, peer=True)
        term.wait_for(r"│Boris \[")  # in the user list
        term.text("abc")
        # Boris writes to Anna, the first in his user list.
        term.peer("wait 30 103 Anna", "dblclick 103 0", "type 116 Are you there?", "click 1")
        lines = term.wait_for(r"^ \"Message from 'Boris'\" is waiting  F8 Bring it up  ")
        self.assertFalse(any("[ Okay ]" in l for l in lines), "the dialog is behind")
        term.text("def")  # the keys still go to the input line
        term.wait_for(row(27, r"^ ►abcdef_+ +\[Update!\]"), cursor=(8, 27, True))
        term.keys("F8")

        def in_text_after_the_line_received(lines, at):
            text_row = next(i for i, l in enumerate(lines)
                            if re.search(r"│Are you there\? +│", l))
            return at[2] and at[1] == text_row + 1

        # It opens with the cursor in its text, after the line received.
        term.wait_for(r"┌─+ Message from 'Boris' ─+┐", row(29, r"^(?!.*is waiting)"),
                      cursor=in_text_after_the_line_received)
        term.keys("Escape")  # and back to the input line
        term.wait_for(lambda lines: not any("Message from 'Boris'" in l for l in lines))
        term.text("g")
        term.wait_for(r"^ ►abcdefg_+ +\[Update!\]")

    def test_typed_line_reaches_the_transcript(self):
        term = Terminal(self)
        term.wait_ready()
        term.text("hello from a terminal")
        term.wait_for(r"^ ►hello from a terminal_+ +\[Update!\]")  # in the input line
        term.keys("Enter")
        lines = term.wait_for(r"│<Anna>: hello from a terminal\s+│",
                              row(27, r"^ ►_+ +\[Update!\]"))
        self.assertEqual(sum("hello from a terminal" in l for l in lines), 1,
                         "the input line is cleared after Enter")
        # UTF-8 in, code page 866 inside, UTF-8 out; what 866 lacks becomes '?'.
        term.text("Привет, Ёж €")
        term.keys("Enter")
        term.wait_for(r"│<Anna>: Привет, Ёж \?\s+│")

    def test_the_transcript_follows_its_end_at_every_size(self):
        for cols, rows in ((80, 24), (100, 50)):
            with self.subTest(size=f"{cols}x{rows}"):
                term = Terminal(self, cols, rows)
                term.wait_ready()
                term.type_lines(1, 40)
                # More lines than either view has rows: the newest fill it to its last row.
                # The last column is the scroll bar.
                term.wait_for(lambda ls: "<Anna>: line 40 " in term.typed(ls)[-1],
                              Check("no blank row in the transcript",
                                    lambda ls: all(r[:-1].strip() for r in term.transcript(ls))))

    def test_a_transcript_scrolled_up_keeps_its_place_and_says_more_is_below(self):
        term = Terminal(self, 80, 24)
        term.wait_ready()
        term.type_lines(1, 30)
        term.wait_for(lambda ls: "<Anna>: line 30 " in term.typed(ls)[-1])
        term.keys("S-F6", "S-F6")  # the user list, the transcript
        term.wait_for(r"^ ►<Anna>: line")
        term.keys("PPage")
        lines = term.wait_for(lambda ls: "↓ more below" in term.transcript(ls)[-1])
        place = term.transcript(lines)[0]
        term.keys("F6", "F6")  # back to the input line, where more lines are written
        term.wait_for(r"^ ►_+ +\[Update!\]")
        term.type_lines(31, 35)
        term.text("done")  # taken once the lines before it are in
        lines = term.wait_for(r"^ ►done_+")
        self.assertEqual(term.transcript(lines)[0], place)
        self.assertIn("↓ more below", term.transcript(lines)[-1])
        term.keys("S-F6", "S-F6", "End")  # to its end: followed again
        term.wait_for(lambda ls: "<Anna>: line 35 " in term.typed(ls)[-1],
                      Check("no more below", lambda ls: not any("more below" in r
                                                                for r in term.transcript(ls))))

    def test_tab_up_and_down_in_the_input_line_reach_the_program(self):
        term = Terminal(self, peer=True)
        term.wait_for(r"│Boris \[")
        term.text("Bo")
        term.keys("Tab")  # completes the nickname, the focus stays
        term.wait_for(r"^ ►Boris, _+ +\[Update!\]")
        term.text("first")
        term.keys("Enter")
        term.wait_for(r"│<Anna>: Boris, first\s+│")
        term.keys("Up")  # the line sent, back
        term.wait_for(r"^ ►Boris, first_+ +\[Update!\]")
        term.keys("Down")
        term.wait_for(r"^ ►_+ +\[Update!\]")

    def test_a_read_only_view_is_searched_backwards_from_its_end(self):
        term = Terminal(self, 80, 24)
        term.wait_ready()
        term.type_lines(1, 30)
        term.wait_for(lambda ls: "<Anna>: line 30 " in term.typed(ls)[-1])
        # Ctrl-F from the input line, or "/" in the transcript itself.
        for opening in (["C-f"], ["S-F6", "S-F6", "/"]):
            with self.subTest(opening=opening):
                term.keys(*opening)
                term.wait_for(r"^ Find: +Enter Find")
                term.text("LINE 2")  # whatever its case
                term.keys("Enter")
                term.wait_for(lambda ls: term.marked("line 2", "<Anna>: line 29 "),
                              row(23, "n Older"))
                # Older ones, line 28 to line 20, then line 2, scrolled into sight.
                term.keys(*["n"] * 10)
                term.wait_for(lambda ls: term.marked("line 2", "<Anna>: line 2 "),
                              Check("more below",
                                    lambda ls: "↓ more below" in term.transcript(ls)[-1]))
                term.keys("n")
                term.wait_for(r"^ Find: LINE 2  Not found")
                term.keys("Escape")
                term.wait_for(r"^ F10 Menu", Check("no line marked", lambda ls: not term.marked(
                    "line 2", "<Anna>: line 2 ")))

    def test_conversation_windows_are_tabs_of_the_main_window(self):
        term = Terminal(self, settings={"CONVWIN": "1"}, peer=True,
                        peer_settings={"CONVWIN": "0"})
        term.wait_for(r"│Boris \[")
        term.text("/joinc tea")
        term.keys("Enter")
        # What the user joins comes forward; back to the main window before the lines come.
        term.wait_for(r"^ Alt-1\.\.2 \[2 #tea\]  ")
        term.keys("M-1")
        term.wait_for(r"^ Alt-1\.\.2 \[1 #Main\]")
        term.peer("type 105 /joinc tea", "key enter",
                  "type 105 tea for two", "key enter", "type 105 milk?", "key enter")
        # The window does not take the screen: the main window stays, the tab is listed.
        term.wait_for(row(29, r"^ Alt-1\.\.2 \[1 #Main\] \[2 #tea \(2\)\]  (?!.*is waiting)"),
                      row(27, re.escape("[Update!]")))
        term.keys("M-2")
        term.wait_for(r"^ Alt-1\.\.2 \[2 #tea\]  ",  # read: the count goes
                      row(0, r"^\s*#tea\s*$"), re.escape("<Boris>: milk?"))
        term.text("from anna")
        term.keys("Enter")
        term.peer_says("<Anna>: from anna")  # in its #tea, the conversation it has selected
        # #Main counts what comes while another tab is looked at, and is read once shown.
        term.peer("type 105 /joinc Main", "key enter", "type 105 hello all", "key enter")
        term.wait_for(r"^ Alt-1\.\.2 \[1 #Main \(1\)\] \[2 #tea\]  ")
        term.keys("M-1")
        term.wait_for(r"^ Alt-1\.\.2 \[1 #Main\]", row(27, re.escape("[Update!]")))
        term.keys("M-Right")  # and round by the arrows
        term.wait_for(r"^ Alt-1\.\.2 \[2 #tea\]  ")
        term.keys("M-Right")
        term.wait_for(r"^ Alt-1\.\.2 \[1 #Main\]")

    def test_a_line_that_names_the_user_stands_out(self):
        term = Terminal(self, peer=True)
        term.wait_for(r"│Boris \[")
        term.peer("type 105 nothing for you", "key enter", "type 105 anna, look", "key enter")
        term.wait_for(r"<Boris>: anna, look")

        def bold(row_text):
            for row in term.screen(attributes=True):
                if row_text in re.sub(r"\x1b\[[0-9;]*m", "", row):
                    return bool(re.search(r"\x1b\[[0-9;]*\b1[;m]", row))
            return False

        self.assertTrue(bold("<Boris>: anna, look"))
        self.assertFalse(bold("<Boris>: nothing for you"))

    def test_the_status_line_shows_the_chat_and_a_channels_tab_its_topic(self):
        term = Terminal(self, cols=140, settings={"CONVWIN": "1"}, peer=True,
                        peer_settings={"CONVWIN": "0"})
        term.wait_for(r"│Boris \[")
        # Who one is and in which mode, where lines go, how many are listed, others heard.
        term.wait_for(r"Anna \(Away\) \| #Main \| 2 users \| others heard\s*$",
                      row(29, r"^ F10 Menu  F6 Next control"))
        term.peer("type 105 /tnew tea at five", "key enter")
        term.text("/joinc tea")
        term.keys("Enter")
        term.wait_for(r"^ Alt-1\.\.2 \[2 #tea\]  .*Anna \(Away\) \| #tea \| 2 users")
        term.wait_for(r"\A\s*#tea  -  Topic: tea at five \(Boris\)")
        # The user's own mode, as soon as it is chosen.
        term.keys("M-1")
        term.text("/back")
        term.keys("Enter")
        term.wait_for(r"Anna \(Available\) \| #Main \| 2 users")
        # A private conversation's tab is named in its partner's colour (256 colours).
        term.peer("type 105 /joinp Anna", "key enter", "type 105 psst", "key enter")
        term.wait_for(r"\[3 Boris \(1\*\)\]")
        strip = term.screen(attributes=True)[29]
        self.assertRegex(strip, r"\x1b\[[0-9;]*38;5;\d+[0-9;]*mBoris \(1\*\)")
        self.assertNotRegex(strip, r"38;5;\d+[0-9;]*m#tea")

    def test_nicknames_have_a_colour_each_and_the_text_stays(self):
        def colours(term, row_text):
            """The escapes that set a colour in the screen's row holding row_text, with the
            text each one starts."""
            for row in term.screen(attributes=True):
                if row_text in re.sub(r"\x1b\[[0-9;]*m", "", row):
                    return re.findall(r"\x1b\[([0-9;]*)m([^\x1b]*)", row)
            return None

        for setting, coloured in (("1", True), ("0", False)):
            with self.subTest(NICKCOLOURS=setting):
                term = Terminal(self, peer=True, settings={"NICKCOLOURS": setting, "LOG": "1"})
                term.wait_for(r"│Boris \[")
                term.peer("type 105 hello", "key enter")
                term.text("hi Boris")
                term.keys("Enter")
                term.wait_for(r"<Anna>: hi Boris")
                boris = colours(term, "<Boris>: hello")
                anna = colours(term, "<Anna>: hi Boris")
                coloured_parts = lambda parts: [t for code, t in parts if "38;5;" in code]
                if coloured:
                    # Only the nickname, each in its own colour (256 colours: 38;5;N).
                    self.assertEqual(coloured_parts(boris), ["Boris"])
                    self.assertEqual(coloured_parts(anna), ["Anna"])
                    code = lambda parts, t: next(c for c, x in parts if x == t)
                    self.assertNotEqual(code(boris, "Boris"), code(anna, "Anna"))
                else:
                    self.assertEqual(coloured_parts(boris), [])
                    self.assertEqual(coloured_parts(anna), [])
                # The text is the same either way, in the log too.
                log = (term.dir / "chatlog.txt").read_bytes().decode("cp866")
                self.assertIn("<Boris>: hello\n", log)
                self.assertIn("<Anna>: hi Boris\n", log)

    def test_tabs_are_numbered_again_when_one_goes(self):
        term = Terminal(self, settings={"CONVWIN": "1"}, peer=True,
                        peer_settings={"CONVWIN": "0"})
        term.wait_for(r"│Boris \[")
        for line in ("/joinc tea", "/joinc cake"):
            term.text(line)
            term.keys("Enter")
            term.wait_for(rf"\[\d #{line.split()[1]}\]  ")  # it came forward
            term.keys("M-1")  # and back to the main window, where the next line is typed
            term.wait_for(r"^ Alt-1\.\.\d \[1 #Main\]")
        term.wait_for(r"^ Alt-1\.\.3 ")
        term.peer("type 105 /joinc cake", "key enter", "type 105 a slice?", "key enter")
        term.wait_for(r"\] \[3 #cake \(1\)\]  ")
        term.text("/leavec tea")
        term.keys("Enter")
        term.wait_for(row(29, r"^ Alt-1\.\.2 \[1 #Main\] \[2 #cake \(1\)\]  (?!.*#tea)"))
        term.keys("M-2")
        term.wait_for(r"^ Alt-1\.\.2 \[2 #cake\]  ")

    def test_menu_switches_timestamps_on(self):
        term = Terminal(self)
        term.wait_ready()
        self.assertIsNone(term.setting("TDISP"))
        term.keys("F10", "Right", "Down")
        term.wait_for(r"│ Timestamps\s+► │")
        term.keys("Down", "Down", "Down", "Right")
        # The current choice is marked.
        term.wait_for(lambda ls: any(re.search(r"│ On\s+│", l) for l in ls)
                      and any(re.search(r"│✓Off\s+│", l) for l in ls))
        term.keys("Enter")
        term.wait_for(lambda _: term.setting("TDISP") == "1")
        # The menu is gone and the input line has the keys again.
        term.text("stamped")
        term.keys("Enter")
        term.wait_for(r"│\[\d\d:\d\d:\d\d\] <Anna>: stamped")
        # The mark has moved to the new choice; the mode's is where the mode is.
        term.keys("F10", "Right", "Down", "Down", "Down", "Down", "Right")
        term.wait_for(lambda ls: any(re.search(r"│✓On\s+│", l) for l in ls)
                      and any(re.search(r"│ Off\s+│", l) for l in ls))
        term.keys("F10")
        term.wait_for(lambda ls: not any("│✓On" in l for l in ls))
        term.text("/back")
        term.keys("Enter")
        term.keys("F10", "Down")
        term.wait_for(lambda ls: any(re.search(r"│✓Normal \(Available\)\s+│", l) for l in ls)
                      and any(re.search(r"│ Away\s+│", l) for l in ls))

    def test_ctrl_q_ends_the_program_and_restores_the_terminal(self):
        term = Terminal(self)
        term.wait_ready()
        self.assertEqual(term.query("#{alternate_on}"), "1")
        term.keys("C-q")
        self.assertEqual(term.after_exit(), (0, ["echo", "icanon", "isig"]))
        self.assertEqual(term.query("#{alternate_on}"), "0")
        self.assertTrue(term.cursor()[2], "the cursor is visible again")

    def test_a_crash_gives_the_terminal_back(self):
        term = Terminal(self)
        term.wait_ready()
        os.kill(term.program_pid(), signal.SIGSEGV)
        self.assertEqual(term.after_exit(), (128 + signal.SIGSEGV, ["echo", "icanon", "isig"]))
        self.assertEqual(term.query("#{alternate_on}"), "0")
        self.assertTrue(term.cursor()[2], "the cursor is visible again")

    def test_resize_follows_the_anchors(self):
        term = Terminal(self)
        term.wait_ready()
        term._tmux("resize-window", "-t", "t", "-x", "80", "-y", "24")
        def user_list_at_the_margin(lines):  # the template's margin
            channel = next(i for i, l in enumerate(lines) if "#Main" in l)
            return len(lines[channel + 1]) == 79 and lines[channel + 1].endswith("┐")

        term.wait_for(lambda ls: len(ls) >= 24 and ls[23 - 3].startswith(" └")
                      and ls[23 - 3].endswith("┘"),
                      Check("the user list's title at the margin", user_list_at_the_margin),
                      cursor=lambda ls, at: at[:2] == (2, 21))
        term.text("after resize")
        term.keys("Enter")
        term.wait_for(r"│<Anna>: after resize\s+│")

    def test_without_a_terminal_on_standard_input_it_says_so_and_ends(self):
        term = Terminal(self, stdin="/dev/null")
        lines = term.wait_for(r"^exit=")
        self.assertIn("tessarine: the terminal window needs a terminal, and standard input "
                      "is not one; use --headless", lines)
        self.assertIn("exit=2", lines)

    def test_message_box_is_answered_with_enter(self):
        # The port taken already, without address reuse: the program cannot open its socket.
        port = str(30000 + os.getpid() % 20000)
        taker = ("python3 -c 'import socket,time;s=socket.socket(socket.AF_INET,"
                 f"socket.SOCK_DGRAM);s.bind((\"0.0.0.0\",{port}));open(\"taken\",\"w\");"
                 "time.sleep(60)' &\n"
                 "for i in $(seq 600); do [ -e taken ] && break; sleep 0.05; done")
        term = Terminal(self, settings={"PORT": port}, before=taker)
        term.wait_for(r"│ Can't open SOCKET\.\s+│", re.escape("[ OK ]"),
                      row(29, r"^ Enter Answer  Esc OK\s*$"))  # the box's keys
        term.keys("Enter")
        self.assertEqual(term.after_exit()[0], 1)


if __name__ == "__main__":
    unittest.main()
