#!/usr/bin/env python3
"""Checks a soak run exchange by exchange: the tool's record (vodrik_soak
--record) against the simulator's exchange log (zqx-sim --exchange-log).

For every exchange the reply the tool took is looked up among the bytes the
simulator sent while that exchange waited, and the count the tool made is
checked against the exchange rules:

  * the send flushes what arrived before it; the first reply of at least the
    trigger length (1 byte, or 100 in string mode) that arrives afterwards
    ends the wait, whoever it was meant for; a wait may end inside a reply
    still on the line (a wire delivers it byte after byte), and the next wait
    may then take the rest of it together with the head of its own reply;
  * single characters: the first byte of the received block (the bytes before
    the first 00h) equal to the byte sent is one pass, anything else one error;
    strings: the first 100 bytes equal to the block sent is one pass;
  * no reply of the trigger length within the timer's span (5 ticks of 55 ms,
    ending 275 to 330 ms after the send; strings 12 ticks, 660 to 715 ms):
    the timer counts one error;
  * a timer whose span runs out after a reply, in a pause between two
    exchanges longer than the span, counts one more error.

Every exchange whose count differs from the naive reading of the simulator's
log (a clean, timely echo of its own bytes passes, a faulted one fails) is
listed with the rule that explains it. An exchange no rule explains is a
finding; the exit code is then 1.
"""

import argparse
import collections
import sys

TICK_MS = 55
SLOP_MS = 2  # both sides stamp whole milliseconds on the same clock


def read_sim(path):
    records = []
    with open(path, encoding="latin-1") as f:
        for order, line in enumerate(f):
            if line.startswith("#") or not line.strip():
                continue
            # zqx-sim --wire adds wire_rx_us and wire_tx_us; tx_ms is then
            # when the reply's last byte reached the tool.
            rx_ms, tx_ms, _loop, rx, tx, actions = line.rstrip("\n").split("\t")[:6]
            records.append({
                "order": order,
                "rx_ms": int(rx_ms),
                "tx_ms": None if tx_ms == "-" else int(tx_ms),
                "rx": b"" if rx == "-" else bytes.fromhex(rx),
                "tx": b"" if tx == "-" else bytes.fromhex(tx),
                "actions": set(actions.split(",")) - {"-"},
            })
    return records


def read_tool(path):
    exchanges, between = [], []
    with open(path, encoding="latin-1") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            k, send, end, tx, outcome, passes, errors, rx = line.rstrip("\n").split("\t")
            entry = {
                "send_ms": int(send), "end_ms": int(end),
                "tx": b"" if tx == "-" else bytes.fromhex(tx),
                "outcome": outcome, "pass": int(passes), "errors": int(errors),
                "rx": b"" if rx == "-" else bytes.fromhex(rx),
            }
            (between if outcome == "between" else exchanges).append(entry)
    return exchanges, between


def split_chunks(records):
    """Single characters: a chunk of several sends, read at once by a
    simulator that was held up (a loaded machine), becomes one record per
    send; its reply is split alongside when it has one byte per send."""
    out = []
    for r in records:
        n = len(r["rx"])
        if n <= 1 or (r["tx"] and len(r["tx"]) != n):
            out.append(r)
            continue
        for i in range(n):
            part = dict(r)
            part["rx"] = r["rx"][i:i + 1]
            part["tx"] = r["tx"][i:i + 1] if r["tx"] else b""
            if not part["tx"]:
                part["tx_ms"] = None if not r["tx"] else r["tx_ms"]
            out.append(part)
    return out


def group_sends(records, block):
    """The tool's sends in the order the simulator received them: one record
    per byte in single-character mode, 100 bytes over one or more records in
    string mode."""
    ordered = sorted(records, key=lambda r: (r["rx_ms"], r["order"]))
    sends, current, size = [], [], 0
    pending = list(reversed(ordered))
    while pending:
        r = pending.pop()
        if size + len(r["rx"]) > block and (not r["tx"] or len(r["tx"]) == len(r["rx"])):
            # A held-up simulator read the end of one block and the start of
            # the next at once: split the chunk (and its echo) at the boundary.
            cut = block - size
            head, tail = dict(r), dict(r)
            head["rx"], tail["rx"] = r["rx"][:cut], r["rx"][cut:]
            head["tx"], tail["tx"] = r["tx"][:cut], r["tx"][cut:]
            r = head
            pending.append(tail)
        current.append(r)
        size += len(r["rx"])
        if size >= block:
            if size != block:
                raise SystemExit(f"a chunk crosses a block boundary at rx_ms {r['rx_ms']}")
            sends.append(current)
            current, size = [], 0
    if current:
        sends.append(current)  # a block cut short: the last send before Stop
    return sends


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sim", required=True)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--string", action="store_true", help="string mode (100-byte blocks)")
    ap.add_argument("--show", type=int, default=5, help="examples to print per rule")
    ap.add_argument("--late-ms", type=int, default=0, help="the simulator's --late-ms")
    ap.add_argument("--slack-ms", type=int, default=0,
                    help="zqx-sim --wire: its pacing error, the most it handed a reply over after tx_ms")
    a = ap.parse_args()

    trigger = 100 if a.string else 1
    ticks = 12 if a.string else 5
    span_min, span_max = ticks * TICK_MS, (ticks + 1) * TICK_MS

    records = read_sim(a.sim)
    if not a.string:
        records = split_chunks(records)
    exchanges, between = read_tool(a.tool)
    sends = group_sends(records, trigger)
    if not a.string:
        # A late reply is logged when it goes out, so two sends received in
        # the same millisecond may stand in the log the other way round: put
        # them in the order the tool sent them.
        for j, ex in enumerate(exchanges[: len(sends)]):
            if sends[j][0]["rx"] == ex["tx"]:
                continue
            for k in range(j + 1, min(j + 8, len(sends))):
                if sends[k][0]["rx_ms"] == sends[j][0]["rx_ms"] and sends[k][0]["rx"] == ex["tx"]:
                    sends.insert(j, sends.pop(k))
                    break
    for i, group in enumerate(sends):
        for r in group:
            r["send"] = i

    findings = []
    if len(sends) < len(exchanges):
        findings.append(f"the tool recorded {len(exchanges)} exchanges, the simulator saw {len(sends)} sends")
    # The arrival stream at the tool: replies in the order they went out.
    # The simulator stamps tx_ms after its write returned, so a reply reached
    # the line at some time between the earliest moment it could go out (its
    # receipt, plus the extra delay of a late one) and tx_ms.
    replies = sorted((r for r in records if r["tx"]), key=lambda r: (r["tx_ms"], r["order"]))
    for r in replies:
        r["earliest"] = min(r["tx_ms"], r["rx_ms"] + (a.late_ms if "late" in r["actions"] else 0))
    reply_times = [r["tx_ms"] for r in replies]
    longest_stamp_lag = max([r["tx_ms"] - r["earliest"] for r in replies] + [0])

    import bisect

    rules = collections.Counter()
    differences = collections.Counter()
    examples = collections.defaultdict(list)
    predicted_pass = predicted_errors = 0
    prev_pass = prev_errors = 0
    prev_end = None
    naive_pass = naive_errors = 0

    applied = []  # the rules of the current exchange

    def note(rule, j, text):
        rules[rule] += 1
        applied.append(rule)
        if len(examples[rule]) < a.show:
            examples[rule].append(f"exchange {j + 1}: {text}")

    for j, ex in enumerate(exchanges):
        if j >= len(sends):
            break
        applied.clear()
        group = sends[j]
        sent = b"".join(r["rx"] for r in group)
        if not a.string and ex["tx"] != sent:
            findings.append(f"exchange {j + 1}: the tool sent {ex['tx'].hex()}, the simulator got {sent.hex()}")
            continue
        sim_rx = min(r["rx_ms"] for r in group)
        start = min(sim_rx, ex["send_ms"]) - SLOP_MS
        end = ex["end_ms"] + SLOP_MS
        own = [r for r in group]
        own_tx = b"".join(r["tx"] for r in own)
        own_late = [r for r in own if r["tx"] and r["tx_ms"] - sim_rx >= span_min - SLOP_MS]  # naive reading
        own_actions = set().union(*(r["actions"] for r in own))
        own_clean = own_tx == sent and not own_late and own_actions <= {"echo"}
        naive = "pass" if own_clean else "error"

        # Candidate bytes: replies that went out while this exchange waited,
        # to this send or to an earlier one whose own wait was over by then.
        # On a simulated wire a reply reached the tool up to the simulator's
        # pacing slack after its tx_ms: one stamped just before the send may
        # have come after the send's flush.
        lo = bisect.bisect_left(reply_times, start - a.slack_ms)
        hi = bisect.bisect_right(reply_times, end + longest_stamp_lag)
        window_replies = [r for r in replies[lo:hi] if r["earliest"] <= end]
        stream, tags = bytearray(), []
        for r in window_replies:
            i = r["send"]
            # An earlier exchange's wait ended inside this reply: the bytes it
            # took are gone, the rest was still on the line (a wire delivers a
            # reply byte after byte) and may reach this send's wait.
            first = r.get("taken", 0)
            if first >= len(r["tx"]):
                continue
            if i == j or (i < j and i < len(exchanges)
                          and r["tx_ms"] + a.slack_ms >= exchanges[i]["end_ms"] - SLOP_MS):
                stream += r["tx"][first:]
                tags += [(i, r, k) for k in range(first, len(r["tx"]))]

        d_pass = ex["pass"] - prev_pass
        d_err = ex["errors"] - prev_errors
        gap = None if prev_end is None else ex["send_ms"] - prev_end
        prev_pass, prev_errors, prev_end = ex["pass"], ex["errors"], ex["end_ms"]

        if ex["outcome"] == "reply":
            # Only the first trigger-length bytes came with this reply for
            # sure; the record keeps older bytes behind a shorter reply.
            block = ex["rx"][:trigger]
            want = block if len(block) == trigger else block + b"\x00"
            own_in_time = b"".join(r["tx"] for r in own
                                   if r["tx"] and r["tx_ms"] >= start - a.slack_ms and r["earliest"] <= end)
            if own_in_time.find(want) >= 0:
                own_records = [r for r in own if r["tx"] and r["tx_ms"] >= start - a.slack_ms and r["earliest"] <= end]
                stream = bytearray(own_in_time)
                tags = [(j, r, k) for r in own_records for k in range(len(r["tx"]))]
            at = stream.find(want)
            if at < 0:
                findings.append(f"exchange {j + 1}: took {block.hex() or '(00h)'} but no such bytes went out "
                                f"between {start} and {end} ms")
                continue
            used = {t[0] for t in tags[at:at + len(want)]}
            for t in tags[at:at + len(want)]:
                t[1]["taken"] = max(t[1].get("taken", 0), t[2] + 1)
            if a.string:
                good = len(block) >= 100 and block[:100] == sent
            else:
                good = bool(block) and block[0] == sent[0]
            exp_pass, exp_err = (1, 0) if good else (0, 1)
            if max(used) > j:
                findings.append(f"exchange {j + 1}: took bytes of a later send")
                continue
            stale = min(used) < j
            if stale:
                # Each earlier reply taken here must have gone out after its
                # own exchange had ended.
                # (only replies that went out after their own exchange had
                # ended are candidates, see above)
                late_by = min(t[1]["tx_ms"] - min(x["rx_ms"] for x in sends[t[0]]) for t in tags[at:at + len(want)]
                              if t[0] != j)
                rule = ("R4 a reply that came after its own exchange ended was taken by this exchange's wait "
                        "(the send flushes only what came before it) -> " + ("pass" if good else "error"))
                note(rule, j, f"sent {sent[:4].hex()} took {block[:4].hex() or '00'} of send "
                              f"{min(used) + 1}, which went out {late_by} ms after that send")
            elif good:
                note("R0 own echo in time -> pass", j, "")
            elif not block:
                note("R2 own reply corrupted to 00h: the received block is empty -> wrong reply, one error", j,
                     f"sent {sent[:4].hex()}")
            else:
                at_diff = next((i for i in range(min(len(sent), len(block))) if sent[i] != block[i]), len(block))
                note("R2 own reply corrupted -> wrong reply, one error counted by the comparison", j,
                     f"byte {at_diff + 1}: sent {sent[at_diff:at_diff + 1].hex()} got "
                     f"{block[at_diff:at_diff + 1].hex() or 'nothing'}")
        elif ex["outcome"] == "timeout":
            exp_pass, exp_err = 0, 1
            # Only replies to this send and earlier ones can have ended this
            # wait (the next send flushes the rest). An earlier send's reply
            # stamped in this send's millisecond may have come just before it.
            sure = possible = 0
            for r in window_replies:
                n = len(r["tx"]) - r.get("taken", 0)
                if r["send"] > j or n <= 0:
                    continue
                if (r["send"] == j or r["earliest"] > sim_rx) and r["tx_ms"] - sim_rx < span_min - SLOP_MS:
                    sure += n
                if r["earliest"] - sim_rx <= span_max + SLOP_MS:
                    possible += n
            if sure >= trigger:
                findings.append(f"exchange {j + 1}: timed out although {sure} bytes came within {span_min} ms")
                continue
            edge = [r["tx_ms"] - sim_rx for r in window_replies
                    if r["send"] <= j and r.get("taken", 0) < len(r["tx"]) and r["tx_ms"] - sim_rx >= span_min - SLOP_MS
                    and r["earliest"] - sim_rx <= span_max + SLOP_MS]
            own_after_span = [r for r in own if r["tx"] and r["earliest"] - sim_rx > span_max + SLOP_MS]
            if len(own_tx) < len(sent):
                note("R1 own reply short (bytes dropped): no reply of the trigger length within the span, "
                     "the timer counts one error", j, f"{len(own_tx)} of {len(sent)} bytes")
            elif edge and possible >= trigger:
                note(f"R6 reply {span_min}-{span_max} ms after the send: the timer's span ends between "
                     f"{ticks} and {ticks + 1} ticks, so the timer may come first -> error", j,
                     f"reply {edge} ms after the send")
            elif own_after_span:
                note("R1 own reply late: no reply within the span, the timer counts one error", j,
                     f"reply {own_after_span[0]['tx_ms'] - sim_rx} ms after the send")
            else:
                findings.append(f"exchange {j + 1}: timed out, own reply in time and whole")
                continue
        else:
            findings.append(f"exchange {j + 1}: ended neither by reply nor by time-out")
            continue

        extra = d_err - exp_err
        held = ex["end_ms"] - ex["send_ms"]
        timer_may_run_out = (gap is not None and gap >= span_min - SLOP_MS) or held >= span_min - SLOP_MS
        if d_pass != exp_pass or extra not in (0, 1) or (extra == 1 and not timer_may_run_out):
            findings.append(f"exchange {j + 1}: counted pass {d_pass} error {d_err}, the rules give "
                            f"pass {exp_pass} error {exp_err} (gap before it {gap} ms)")
            continue
        if extra == 1 and gap is not None and gap >= span_min - SLOP_MS:
            note("R5 the previous exchange's timer ran out in a pause longer than its span -> one more error",
                 j, f"pause {gap} ms")
        elif extra == 1:
            note("R5 this exchange's timer ran out although a reply had come: reply and time-out were both there "
                 "when the tool next looked (the reply came as the span ended, or the tool was held up past it); "
                 "the reply is compared and the timer counts its error all the same -> one more error", j,
                 f"the exchange took {held} ms")
        predicted_pass += exp_pass
        predicted_errors += exp_err + extra
        naive_pass += naive == "pass"
        naive_errors += naive == "error"
        tool = "pass" if d_pass else "error"
        if tool != naive:
            differences[(f"naive {naive}, tool {tool}", " + ".join(r.split(" ")[0] for r in applied))] += 1

    for b in between:
        gap_ok = True  # a timer between exchanges; the recorder saw no exchange around it
        if b["pass"] != prev_pass:
            findings.append(f"a pass counted outside any exchange at {b['send_ms']} ms")
            gap_ok = False
        if gap_ok:
            rules["R5 the timer ran out between two exchanges (pause longer than its span)"] += 1

    last = exchanges[-1] if exchanges else {"pass": 0, "errors": 0}
    final_pass = max([last["pass"]] + [b["pass"] for b in between])
    final_errors = max([last["errors"]] + [b["errors"] for b in between])

    mode = "strings" if a.string else "single characters"
    faults = collections.Counter()
    for r in records:
        for act in r["actions"]:
            faults[act] += 1
    print(f"mode {mode}: {len(exchanges)} exchanges recorded by the tool, {len(sends)} sends in the simulator's log")
    print(f"  simulator actions per chunk: " + ", ".join(f"{k} {v}" for k, v in sorted(faults.items())))
    print(f"  tool counters: pass {final_pass}, errors {final_errors}")
    print(f"  rules applied to the wire: pass {predicted_pass}, errors {predicted_errors + len(between)}")
    print(f"  naive reading of the log (own echo clean and timely = pass): pass {naive_pass}, errors {naive_errors}")
    print("  every exchange, by the rule that explains its count:")
    for rule, n in sorted(rules.items()):
        print(f"    {n:7d}  {rule}")
        for e in examples[rule][: a.show if not rule.startswith("R0") else 0]:
            print(f"             e.g. {e}")
    ndiff = sum(differences.values())
    print(f"  differences from the naive reading: {ndiff}, each explained by its rule:")
    for (kind, rule), n in sorted(differences.items()):
        print(f"    {n:7d}  {kind}, by {rule}")
    if final_pass != predicted_pass or final_errors != predicted_errors + len(between):
        findings.append("the counters differ from the sum of the explained exchanges")
    print(f"  unexplained: {len(findings)}")
    for f in findings[:50]:
        print(f"    FINDING {f}")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
