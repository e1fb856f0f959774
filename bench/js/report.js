// Prints the table of one benchmark run from the files scripts/bench.sh
// leaves in its run folder: benchmark.json (Google Benchmark, medians),
// lrc-kit.jsonl, peak-*.txt (heaptrack peaks) and callgrind-*.out.
//
//   node report.js RUN_FOLDER
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const run = process.argv[2];
const bench = JSON.parse(fs.readFileSync(path.join(run, 'benchmark.json'), 'utf8'));
const toNs = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 };

// Median time in ns of a benchmark, by its name.
const medians = new Map();
for (const b of bench.benchmarks) {
  if (b.aggregate_name !== undefined && b.aggregate_name !== 'median') continue;
  medians.set(b.run_name || b.name, b.real_time * toNs[b.time_unit || 'ns']);
}
const median = (name) => {
  if (!medians.has(name)) throw new Error(`no benchmark ${name}`);
  return medians.get(name);
};

const lrcKit = new Map();
for (const line of fs.readFileSync(path.join(run, 'lrc-kit.jsonl'), 'utf8').split('\n')) {
  if (line.trim() === '') continue;
  const entry = JSON.parse(line);
  lrcKit.set(path.basename(entry.file, '.lrc'), entry.ns);
}

// heaptrack prints sizes with decimal units.
function heapBytes(who, size) {
  const text = fs.readFileSync(path.join(run, `peak-${who}-${size}.txt`), 'utf8').trim();
  const match = /^([0-9.]+)([BKMGT]?)$/.exec(text);
  if (!match) throw new Error(`cannot read heaptrack peak "${text}"`);
  return Number(match[1]) * { B: 1, '': 1, K: 1e3, M: 1e6, G: 1e9, T: 1e12 }[match[2]];
}

function callgrindTotal(name) {
  const text = fs.readFileSync(path.join(run, `callgrind-${name}.out`), 'utf8');
  const match = /^(?:summary|totals): (\d+)/m.exec(text);
  if (!match) throw new Error(`no total in callgrind-${name}.out`);
  return Number(match[1]);
}

const fileBytes = (name) => fs.statSync(path.join(run, 'songs', `${name}.lrc`)).size;

function time(ns) {
  if (ns < 1e3) return `${ns.toFixed(ns < 100 ? 1 : 0)} ns`;
  if (ns < 1e6) return `${(ns / 1e3).toFixed(ns < 1e5 ? 1 : 0)} µs`;
  if (ns < 1e9) return `${(ns / 1e6).toFixed(ns < 1e8 ? 1 : 0)} ms`;
  return `${(ns / 1e9).toFixed(2)} s`;
}
function bytes(n) {
  if (n < 1e3) return `${n} B`;
  if (n < 1e6) return `${(n / 1e3).toFixed(1)} KB`;
  return `${(n / 1e6).toFixed(1)} MB`;
}
const ratio = (x) => `${x.toFixed(x < 10 ? 2 : 1)}×`;
const count = (n) => n.toLocaleString('en-US');
const row = (cells) => console.log(`| ${cells.join(' | ')} |`);

const cpu = (os.cpus()[0] || { model: 'unknown CPU' }).model.trim();
const repetitions = process.env.SONVEX_BENCH_REPETITIONS || '5';
console.log(`Sonvex benchmarks: ${cpu}, ${os.cpus().length} cores, Linux ${os.release()}; ` +
            `median of ${repetitions} runs`);
console.log('');

// ---- loads ----
const loads = [['song', 60], ['1e3', 1e3], ['1e4', 1e4], ['1e5', 1e5], ['1e6', 1e6]];
const worst = { floor: 0, ffmpeg: Infinity, lrcKit: Infinity, queries: 0, heap: 0 };
console.log('Load: LoadFile of a file in the page cache, every table built. ' +
            'Floor: read the file, split it with memchr.');
console.log('');
row(['file', 'size', 'timed lines', 'floor', 'Sonvex', 'MB/s', 'ns/line', 'Sonvex/floor',
     'libavformat', 'libavformat/Sonvex', 'lrc-kit', 'lrc-kit/Sonvex']);
row(Array(12).fill('---'));
for (const [name, lines] of loads) {
  const size = fileBytes(name);
  const floor = median(`load/floor/${name}`);
  const ours = median(`load/sonvex/${name}`);
  const ffmpeg = median(`load/ffmpeg/${name}`);
  const kit = lrcKit.get(name);
  worst.floor = Math.max(worst.floor, ours / floor);
  worst.ffmpeg = Math.min(worst.ffmpeg, ffmpeg / ours);
  worst.lrcKit = Math.min(worst.lrcKit, kit / ours);
  row([name === 'song' ? 'typical song' : `10^${Math.log10(lines)} lines`, bytes(size),
       count(lines), time(floor), time(ours), (size / ours * 1e3).toFixed(0),
       (ours / lines).toFixed(0), ratio(ours / floor), time(ffmpeg), ratio(ffmpeg / ours),
       time(kit), ratio(kit / ours)]);
}
console.log('');

// ---- many tags sharing one text ----
const hostile = [['tags1e4-text64k', 1e4, '10^4 time tags before a 64 KiB text'],
                 ['tags1e6-text1k', 1e6, '10^6 time tags on one line before a 1 KiB text']];
console.log('Hostile files: many time tags sharing one text. Bound: 4× the file and 64 bytes ' +
            'per time tag.');
console.log('');
row(['file', 'size', 'Sonvex load', 'ms per MB', 'peak heap', 'bound', 'heap/bound']);
row(Array(7).fill('---'));
worst.hostileHeap = 0;
worst.hostileSpeed = 0;
for (const [name, tags, label] of hostile) {
  const size = fileBytes(name);
  const ours = median(`load/sonvex/${name}`);
  const heap = heapBytes('sonvex', name);
  const bound = 4 * size + 64 * tags;
  worst.hostileHeap = Math.max(worst.hostileHeap, heap / bound);
  worst.hostileSpeed = Math.max(worst.hostileSpeed, ours / 1e6 / (size / 1e6));
  row([label, bytes(size), time(ours), (ours / 1e6 / (size / 1e6)).toFixed(1), bytes(heap),
       bytes(bound), ratio(heap / bound)]);
}
console.log('');

// ---- keys out of order ----
console.log('Keys out of order: the same keys in order and shuffled, one a line.');
console.log('');
row(['file', 'size', 'in order', 'shuffled', 'shuffled/in order', 'ms per MB shuffled']);
row(Array(6).fill('---'));
worst.shuffled = 0;
worst.shuffledSpeed = 0;
for (const [name, label] of [['timed1e6', '10^6 timed lines'], ['ids950272', '950,272 ID tags']]) {
  const size = fileBytes(name);
  const inOrder = median(`load/sonvex/${name}`);
  const shuffled = median(`load/sonvex/${name}-shuffled`);
  worst.shuffled = Math.max(worst.shuffled, shuffled / inOrder);
  worst.shuffledSpeed = Math.max(worst.shuffledSpeed, shuffled / 1e6 / (size / 1e6));
  row([label, bytes(size), time(inOrder), time(shuffled), ratio(shuffled / inOrder),
       (shuffled / 1e6 / (size / 1e6)).toFixed(1)]);
}
console.log('');

// ---- queries ----
console.log('Queries: per call, at 1024 times (or part numbers) spread over the song; ' +
            'GetLyric(-1) as the export asks it (its first 4095 bytes); ticks: times 20 ms ' +
            'apart through the song, in order.');
console.log('');
row(['call', '10^2 lines', '10^4 lines', '10^6 lines', '10^6 / 10^2']);
row(Array(5).fill('---'));
for (const call of ['query/ShowLyric', 'query/ShowLyric2', 'query/GetLyric(n)',
                    'query/GetLyric(-1)', 'tick/ShowLyric2']) {
  const at = (size) => median(`${call}/${size}`);
  if (call === 'tick/ShowLyric2') worst.ticks = at('1e6') / at('1e2');
  row([call, time(at('1e2')), time(at('1e4')), time(at('1e6')), ratio(at('1e6') / at('1e2'))]);
}
// One part of 10^6 words in time order, with one swapped pair, and after two
// words at the line's start; the whole text after 10^6 lines that add none.
const wordCalls = ['', '-swapped', '-early'].map((shape) =>
  median(`query/ShowLyric2/words1e6${shape}`));
const wordsCall = Math.max(...wordCalls);
const allCall = Math.max(median('query/GetLyric(-1)/1e6'), median('query/GetLyric(-1)/blank1e6'));
row(['query/ShowLyric2, one part of 10^6 words', '', '', time(wordCalls[0]), '']);
row(['query/ShowLyric2, the same with one swapped pair', '', '', time(wordCalls[1]), '']);
row(['query/ShowLyric2, the same after two words at the line start', '', '', time(wordCalls[2]),
     '']);
row(['query/GetLyric(-1), 10^6 blank timed lines before the text', '', '',
     time(median('query/GetLyric(-1)/blank1e6')), '']);
console.log('');

// ---- memory ----
console.log('Peak heap of one load (heaptrack: the whole process of a host that only loads, its ' +
            'start-up too; libavformat in the benchmark\'s binary), against the file size; and ' +
            'the load alone (what it allocated beyond what was alive before it).');
console.log('');
row(['file', 'size', 'Sonvex', 'Sonvex/size', 'the load alone', 'load alone/size', 'libavformat',
     'libavformat/size']);
row(Array(8).fill('---'));
worst.heapAlone = 0;
for (const size of ['1e4', '1e5', '1e6']) {
  const file = fileBytes(size);
  const ours = heapBytes('sonvex', size);
  const alone = Number(fs.readFileSync(path.join(run, `load-peak-${size}.txt`), 'utf8').trim());
  const ffmpeg = heapBytes('ffmpeg', size);
  worst.heap = Math.max(worst.heap, ours / file);
  worst.heapAlone = Math.max(worst.heapAlone, alone / file);
  row([`10^${size.slice(2)} lines`, bytes(file), bytes(ours), ratio(ours / file), bytes(alone),
       ratio(alone / file), bytes(ffmpeg), ratio(ffmpeg / file)]);
}
console.log('');

// ---- loads in UTF-8 text ----
// The same file loaded in the default mode and after SetTextEncoding(65001):
// a Chinese song in UTF-8 (checked, kept as it is), the same with a word tag
// on every character, and in GBK (found by the detector, decoded).
const textLoads = [['cjk-utf8', 'UTF-8, no word tags', 1.2],
                   ['cjk-utf8-words', 'UTF-8, a word tag on every character', 1.2],
                   ['cjk-gbk', 'GBK, decoded', 2]];
console.log('Loads in UTF-8 text: LoadFile after SetTextEncoding(65001), against the default ' +
            'mode on the same file.');
console.log('');
row(['file', 'size', 'default mode', 'UTF-8 mode', 'UTF-8/default', 'target']);
row(Array(6).fill('---'));
const textRatios = textLoads.map(([name, label, target]) => {
  const plain = median(`load/sonvex/${name}`);
  const utf8 = median(`load/sonvex-utf8/${name}`);
  row([label, bytes(fileBytes(name)), time(plain), time(utf8), ratio(utf8 / plain),
       `at most ${ratio(target)}`]);
  return [label, utf8 / plain, target];
});
console.log('');

// ---- instruction counts ----
console.log('Instruction counts (callgrind), stable however noisy the machine.');
console.log('');
// A later load by an absolute path; the first load of a process adds the
// dynamic linker's binding of library calls and the path made absolute.
const loadCount = callgrindTotal('load-song');
const firstLoadCount = callgrindTotal('load-first');
const load1e4Count = callgrindTotal('load-1e4');
const perByte1e4 = load1e4Count / fileBytes('1e4');
const tickCount = callgrindTotal('ticks');
row(['run', 'instructions', 'per unit']);
row(Array(3).fill('---'));
row(['LoadFile, typical song, a later load by an absolute path', count(loadCount),
     `${count(Math.round(loadCount / 60))} per line`]);
row(['LoadFile, typical song, the first load of a process by a relative path',
     count(firstLoadCount), `${count(Math.round(firstLoadCount / 60))} per line`]);
row(['LoadFile, 10^4 lines, a later load', count(load1e4Count),
     `${perByte1e4.toFixed(1)} per byte`]);
row(['10^4 ShowLyric2 ticks 20 ms apart, typical song', count(tickCount),
     `${count(Math.round(tickCount / 1e4))} per tick`]);
const ticksAt = (size) => callgrindTotal(`ticks-${size}`);
for (const size of ['1e2', '1e6']) {
  row([`10^4 ShowLyric2 ticks 20 ms apart, 10^${size.slice(2)} lines`, count(ticksAt(size)),
       `${count(Math.round(ticksAt(size) / 1e4))} per tick`]);
}
console.log('');

// ---- targets ----
const verdict = (ok) => (ok ? 'holds' : 'DOES NOT HOLD');
const typicalFfmpeg = median('load/ffmpeg/song') / median('load/sonvex/song');
let longFfmpeg = Infinity;
let longKit = Infinity;
for (const [name] of loads.slice(1)) {
  longFfmpeg = Math.min(longFfmpeg, median(`load/ffmpeg/${name}`) / median(`load/sonvex/${name}`));
  longKit = Math.min(longKit, lrcKit.get(name) / median(`load/sonvex/${name}`));
}
const tickInstructions = ticksAt('1e6') / ticksAt('1e2');
console.log('Targets');
console.log('');
const ordered = (a, b) => (a <= b ? 'holds' : `DOES NOT HOLD (${ratio(a / b)} the target)`);
const atLeast = (a, b) => (a >= b ? 'holds' : `DOES NOT HOLD (${ratio(b / a)} short)`);
console.log(`- load at least 15× faster than libavformat from 10^3 lines up: least ` +
            `${ratio(longFfmpeg)}, ${atLeast(longFfmpeg, 15)}`);
console.log(`- load at least 10× faster than libavformat on the typical song: ` +
            `${ratio(typicalFfmpeg)}, ${atLeast(typicalFfmpeg, 10)}`);
console.log(`- load at least 40× faster than lrc-kit from 10^3 lines up: least ${ratio(longKit)}, ` +
            atLeast(longKit, 40));
console.log(`- load within 8× the floor at every size: worst ${ratio(worst.floor)}, ` +
            ordered(worst.floor, 8));
console.log(`- at most 1,000 instructions per line of the typical song's later load: ` +
            `${count(Math.round(loadCount / 60))}, ${ordered(loadCount / 60, 1000)}`);
console.log(`- at most 12 instructions per byte of the 10^4-line file: ` +
            `${perByte1e4.toFixed(1)}, ${ordered(perByte1e4, 12)}`);
console.log(`- peak heap at most 2.5× the file from 10^4 lines up: worst ${ratio(worst.heap)}, ` +
            `${ordered(worst.heap, 2.5)}; the load alone: worst ${ratio(worst.heapAlone)}, ` +
            ordered(worst.heapAlone, 2.5));
console.log(`- hostile files within 4× their size plus 64 bytes per time tag: worst ` +
            `${ratio(worst.hostileHeap)} of the bound, ${verdict(worst.hostileHeap <= 1)}; ` +
            `loaded at no more than 50 ms per MB: worst ${worst.hostileSpeed.toFixed(1)} ms, ` +
            verdict(worst.hostileSpeed <= 50));
console.log(`- keys out of order at most 2× the same keys in order: worst ${ratio(worst.shuffled)}, ` +
            ordered(worst.shuffled, 2) + `; within 50 ms per MB: worst ` +
            `${worst.shuffledSpeed.toFixed(1)} ms, ${ordered(worst.shuffledSpeed, 50)}`);
console.log(`- ShowLyric2 on one part of 10^6 words, in any order of its times, at most 2 µs: ` +
            `worst ${time(wordsCall)}, ` +
            ordered(wordsCall, 2000));
console.log(`- GetLyric(-1) at 10^6 lines, blank ones too, at most 20 µs: worst ${time(allCall)}, ` +
            ordered(allCall, 20000));
// The figures of the run before the single scan (the README's table of then):
// no figure may be more than 10 % slower.
const before = [['tick/ShowLyric2/1e2', 53.1], ['tick/ShowLyric2/1e4', 60.7],
                ['tick/ShowLyric2/1e6', 72.4], ['query/GetLyric(-1)/1e2', 2.7e3],
                ['query/GetLyric(-1)/1e4', 4.8e3], ['query/GetLyric(-1)/1e6', 5.0e3],
                ['query/ShowLyric2/words1e6', 186], ['load/sonvex/tags1e4-text64k', 566e3],
                ['load/sonvex/tags1e6-text1k', 63.8e6]];
for (const [name, ns] of before) {
  console.log(`- ${name} no more than 10 % slower than before (${time(ns)}): ` +
              `${time(median(name))}, ${ordered(median(name), ns * 1.1)}`);
}
console.log(`- ticks at 10^6 lines within 2× of 10^2: ${ratio(worst.ticks)}, ` +
            `${verdict(worst.ticks <= 2)}; in instructions ${ratio(tickInstructions)}, ` +
            verdict(tickInstructions <= 1.5));
console.log('- random-time calls at 10^6 lines are bounded by cache misses: the query table ' +
            'above, no target');
for (const [label, value, target] of textRatios) {
  console.log(`- load in UTF-8 text, ${label}, at most ${ratio(target)} the default mode's: ` +
              `${ratio(value)}, ${verdict(value <= target)}`);
}
