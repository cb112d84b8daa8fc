// Imports the CSV tables into an in-memory DuckDB database and writes their
// natural join, in query order, as CSV without a header line.
// usage: node duckdb_join.mjs THREADS OUTPUT TABLE.csv...   (THREADS 0: all cores)
import { DuckDBInstance } from '@duckdb/node-api';
import path from 'node:path';

const [threads, output, ...files] = process.argv.slice(2);
const instance = await DuckDBInstance.create(':memory:');
const db = await instance.connect();
if (Number(threads) > 0) await db.run(`SET threads = ${Number(threads)}`);
const quote = (s) => `'${s.replaceAll("'", "''")}'`;
const names = [];
for (const file of files) {
  const name = path.basename(file, '.csv');
  names.push(name);
  await db.run(`CREATE TABLE "${name}" AS SELECT * FROM read_csv(${quote(file)}, header = true)`);
}
const join = names.map((n) => `"${n}"`).join(' NATURAL JOIN ');
await db.run(`COPY (SELECT * FROM ${join}) TO ${quote(output)} (FORMAT csv, HEADER false)`);
