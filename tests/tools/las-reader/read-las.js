// Prints what the las-js reader makes of a LAS file, as one JSON object, for the export tests.
const { Las } = require('las-js');

(async () => {
  const las = new Las(process.argv[2]);
  const out = {
    version: await las.version(),
    wrap: await las.wrap(),
    headers: await las.header(),
    curves: await las.curveParams(),
    well: await las.wellParams(),
    params: await las.logParams(),
    data: await las.data(),
  };
  process.stdout.write(JSON.stringify(out));
})().catch((e) => {
  process.stderr.write(String(e) + '\n');
  process.exit(1);
});
