#!/usr/bin/env python3
# usage: bench/stages.py JP2DECODE ARGS...: runs it with TARVO_STAGES set and prints its stage spans
# (begin, end, length in ms from the spawn; the touch parts of the block loop summed) and the exit.
import os, subprocess, sys, time
env = dict(os.environ, TARVO_STAGES="1")
t0 = time.monotonic_ns()
p = subprocess.Popen(sys.argv[1:], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
err = p.communicate()[1].decode()
t1 = time.monotonic_ns()
agg = {}
rows = []
for line in err.splitlines():
    f = line.split()
    if f and f[0] == "stage":
        name, th, b, e = f[1], int(f[2]), int(f[3]), int(f[4])
        if name == "touchpart":
            a = agg.setdefault(name, [b, e, 0, 0]); a[0] = min(a[0], b); a[1] = max(a[1], e); a[2] += e - b; a[3] += 1
            continue
        rows.append((b, e, name, th))
for name, (b, e, s, n) in agg.items():
    rows.append((b, e, f"{name} x{n} sum {s/1e6:.1f}", -1))
rows.sort()
for b, e, name, th in rows:
    print(f"{(b-t0)/1e6:8.1f} {(e-t0)/1e6:8.1f} {(e-b)/1e6:7.1f}  {name} t{th}")
print(f"exit {(t1-t0)/1e6:.1f} ms")
