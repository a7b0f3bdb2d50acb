"""One TextStream shared by threads: calls take turns and each line comes
whole; a close from another thread while a read is under way makes that
read raise ValueError (never a crash: ctest also runs this file with the
sanitizer build's library); every call on a closed stream raises
ValueError."""
import collections
import gc
import threading
import weakref

import pytest

import tqtext

LINES = [f"line {i:06d} Grüße {'x' * (i % 50)}\n" for i in range(60000)]
DOCUMENT = "".join(LINES).encode("utf-8")
ONE_LONG_LINE = b"y" * (3 << 20) + b"\n"


def run_threads(count, target):
    errors = []

    def guarded(i):
        try:
            target(i)
        except BaseException as failure:  # noqa: BLE001 (reported below)
            errors.append(failure)
    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(120)
        assert not thread.is_alive()
    if errors:
        raise errors[0]


@pytest.mark.parametrize("how", ["iterate", "readline", "readlines"])
def test_lines_from_many_threads_come_whole(how):
    got = [[] for _ in range(8)]
    with tqtext.open(DOCUMENT) as stream:
        def reader(i):
            if how == "iterate":
                for line in stream:
                    got[i].append(line)
            elif how == "readline":
                while True:
                    line = stream.readline()
                    if not line:
                        break
                    got[i].append(line)
            else:
                while True:
                    lines = stream.readlines(5000)
                    if not lines:
                        break
                    got[i].extend(lines)
        run_threads(8, reader)
    # Each line once, whole; each thread's lines in the document's order.
    assert sorted(line for lines in got for line in lines) == LINES
    for lines in got:
        assert lines == sorted(lines)


def test_reads_of_any_size_from_many_threads_lose_nothing():
    got = [[] for _ in range(8)]
    with tqtext.open(DOCUMENT) as stream:
        def reader(i):
            while True:
                piece = stream.read(1 + 997 * i) if i % 3 else stream.readline(300 + i)
                if not piece:
                    break
                got[i].append(piece)
        run_threads(8, reader)
    text = DOCUMENT.decode("utf-8")
    assert sum(len(p) for pieces in got for p in pieces) == len(text)
    assert collections.Counter("".join("".join(p) for p in got)) == collections.Counter(text)


@pytest.mark.parametrize("how", ["read", "read-pieces", "readline", "iterate", "readlines",
                                 "detection"])
@pytest.mark.parametrize("document", [DOCUMENT, ONE_LONG_LINE], ids=["lines", "one-line"])
def test_close_during_a_read(how, document):
    raised = 0
    for delay in (0, 0, 0, 0.0005, 0.002, 0.01):
        stream = tqtext.open(document, buffer_size=4096)
        outcome = []
        started = threading.Event()

        def reader():
            started.set()
            try:
                if how == "read":
                    outcome.append(len(stream.read()))
                elif how == "read-pieces":
                    while stream.read(1000):
                        pass
                elif how == "readline":
                    while stream.readline():
                        pass
                elif how == "iterate":
                    for _ in stream:
                        pass
                elif how == "readlines":
                    stream.readlines()
                else:
                    while True:
                        stream.detection
                        stream.percent
                        stream.replaced
                outcome.append("done")
            except ValueError as failure:
                outcome.append(failure)
        thread = threading.Thread(target=reader)
        thread.start()
        started.wait()
        threading.Event().wait(delay)
        stream.close()
        thread.join(120)
        assert not thread.is_alive()
        assert outcome, how
        if isinstance(outcome[-1], ValueError):
            assert "closed file" in str(outcome[-1])
            raised += 1
        assert stream.closed
    # A whole read() is one C call of up to 16 MB: the close waits for it.
    assert raised or how in ("read", "readlines"), "no close met a read under way"


def test_many_closers_and_readers():
    for _ in range(20):
        stream = tqtext.open(DOCUMENT, buffer_size=2048)

        def worker(i):
            try:
                if i % 2:
                    stream.close()
                else:
                    for _ in stream:
                        pass
            except ValueError:
                pass
        run_threads(8, worker)
        assert stream.closed


def test_calls_on_a_closed_stream():
    stream = tqtext.open(DOCUMENT)
    assert stream.readline() == LINES[0]
    stream.close()
    stream.close()
    for call in (stream.read, stream.readline, stream.readlines, lambda: next(stream),
                 lambda: iter(stream), lambda: stream.read(3), lambda: stream.detection,
                 lambda: stream.percent, lambda: stream.replaced, stream.__enter__):
        with pytest.raises(ValueError, match="closed file"):
            call()
    assert stream.closed and stream.readable()


def test_line_reads_after_other_reads_and_unheld_streams():
    # readline() and readline(size) after read(n), each from where the last
    # read ended; a stream nobody holds any more is freed at once (its line
    # reads keep no cycle that would keep the document open until a collection).
    with tqtext.open(DOCUMENT) as stream:
        assert stream.readline() == LINES[0]
        assert stream.read(5) == LINES[1][:5]
        assert stream.readline() == LINES[1][5:]
        assert stream.readline(4) == LINES[2][:4]
        assert stream.readline() == LINES[2][4:]
        assert [stream.readline() for _ in range(3)] == LINES[3:6]
        assert next(stream) == LINES[6]
        assert stream.readline(-1) == LINES[7]
        assert stream.readline(None) == LINES[8]
        assert stream.read(len(LINES[9]) + 2) == LINES[9] + LINES[10][:2]
        assert list(stream) == [LINES[10][2:]] + LINES[11:]
        assert stream.readline() == "" and stream.readline(5) == ""
    gc.disable()
    try:
        stream = tqtext.open(DOCUMENT)
        stream.readline()
        held = weakref.ref(stream)
        del stream
        assert held() is None
    finally:
        gc.enable()
