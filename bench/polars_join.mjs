// Reads the CSV tables with Polars and writes their natural join, left to
// right: each table joins the result so far on the columns they share (a cross
// join when they share none). CSV without a header line.
// usage: node polars_join.mjs OUTPUT TABLE.csv...   (threads: POLARS_MAX_THREADS)
import pl from 'nodejs-polars';

const [output, ...files] = process.argv.slice(2);
let result = null;
for (const file of files) {
  const table = pl.readCSV(file);
  if (result === null) {
    result = table;
    continue;
  }
  const on = result.columns.filter((c) => table.columns.includes(c));
  result = on.length > 0 ? result.join(table, { on, how: 'inner' }) : result.join(table, { how: 'cross' });
}
result.writeCSV(output, { includeHeader: false });
