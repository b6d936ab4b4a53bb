// The page engine (tesseract.js, French, as the page creates it) on an image file, from the
// files installed in ui/node_modules only. Prints the worker's creation time, then each
// recognition's time and whether the card's date was read.
// Usage: node bench/ocr/page_engine.cjs IMAGE [RUNS]
'use strict';
const path = require('path');
const modules = path.join(__dirname, '..', '..', 'ui', 'node_modules');
const { createWorker } = require(path.join(modules, 'tesseract.js'));

async function main() {
  const image = process.argv[2];
  const runs = Number(process.argv[3] || 3);
  let start = performance.now();
  const worker = await createWorker('fra', 1, {
    langPath: path.join(modules, '@tesseract.js-data', 'fra', '4.0.0_best_int'),
    corePath: path.join(modules, 'tesseract.js-core'),
    cacheMethod: 'none',
    gzip: true,
  });
  console.log(`page engine: worker ready in ${((performance.now() - start) / 1000).toFixed(2)} s`);
  for (let i = 0; i < runs; i++) {
    start = performance.now();
    const { data } = await worker.recognize(image);
    const seconds = (performance.now() - start) / 1000;
    console.log(`page engine: ${path.basename(image)} read in ${seconds.toFixed(2)} s, date ${data.text.includes('12.03.2031') ? 'read' : 'missed'}`);
    if (i === 0) console.log(data.text.trim());
  }
  await worker.terminate();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
