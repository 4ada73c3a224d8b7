// Drives the fake speech service with the vendor's own SDK: a REST transcription, the model list, a refused
// key, and a realtime stream of real speech. Exits non-zero on the first difference.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { basename } from "node:path";
import { createInterface } from "node:readline";
import { Mistral } from "@mistralai/mistralai";
import { AudioEncoding, RealtimeTranscription } from "@mistralai/mistralai/extra/realtime";

const [fakeProgram, wavPath] = process.argv.slice(2);
const KEY = "test-key";
const TEXT = "Conformance transcription.";
const PIECES = [" Hello", " from", " Murmex."];
const REALTIME_MODEL = "voxtral-mini-transcribe-realtime-2602";

function check(condition, what) {
  if (!condition) throw new Error(`conformance: ${what}`);
  console.log(`ok - ${what}`);
}

// Raw PCM of a RIFF/WAVE file: the bytes of its "data" chunk.
function pcmOf(wav) {
  let offset = 12;
  while (offset + 8 <= wav.length) {
    const id = wav.toString("ascii", offset, offset + 4);
    const size = wav.readUInt32LE(offset + 4);
    if (id === "data") return wav.subarray(offset + 8, offset + 8 + size);
    offset += 8 + size + (size % 2);
  }
  throw new Error("no data chunk in " + wavPath);
}

async function* chunks(pcm, size) {
  for (let offset = 0; offset < pcm.length; offset += size) yield new Uint8Array(pcm.subarray(offset, offset + size));
}

const fake = spawn(fakeProgram, ["--key", KEY, "--text", TEXT, "--deltas", PIECES.join("|")], {
  stdio: ["ignore", "pipe", "inherit"],
});
try {
  const base = await new Promise((resolve, reject) => {
    createInterface({ input: fake.stdout }).once("line", resolve);
    fake.once("exit", (code) => reject(new Error(`fake service exited with ${code}`)));
  });
  const wav = readFileSync(wavPath);

  const client = new Mistral({ apiKey: KEY, serverURL: base });
  const answer = await client.audio.transcriptions.complete({
    model: "voxtral-mini-2507",
    file: { fileName: basename(wavPath), content: wav },
    language: "en",
  });
  check(answer.text === TEXT, "REST transcription returns the scripted text");
  check(answer.language === "en" && answer.model === "voxtral-mini-2507", "REST answer carries model and language");

  const models = await client.models.list();
  const realtime = models.data.find((card) => card.id === REALTIME_MODEL);
  check(realtime?.capabilities?.audioTranscriptionRealtime === true, "model list names the realtime model");

  let status = 0;
  try {
    await new Mistral({ apiKey: "wrong-key", serverURL: base }).models.list();
  } catch (error) {
    status = error.statusCode;
  }
  check(status === 401, "a wrong key is refused with 401");

  const stream = new RealtimeTranscription({ apiKey: KEY, serverURL: base, timeoutMs: 10000 });
  const types = [];
  let deltas = "";
  let done = null;
  for await (const event of stream.transcribeStream(chunks(pcmOf(wav), 3840), REALTIME_MODEL, {
    audioFormat: { encoding: AudioEncoding.PcmS16le, sampleRate: 16000 },
  })) {
    types.push(event.type);
    if (event.type === "transcription.text.delta") deltas += event.text;
    if (event.type === "transcription.done") done = event;
    if (event.type === "error") throw new Error("realtime error event: " + JSON.stringify(event));
  }
  check(types[0] === "session.created", "realtime stream starts with session.created");
  check(deltas === PIECES.join(""), "realtime deltas carry the scripted pieces, the last one after the audio ends");
  check(done?.text === PIECES.join("").trim(), "transcription.done carries the full text");

  let refused = false;
  try {
    const denied = new RealtimeTranscription({ apiKey: "wrong-key", serverURL: base, timeoutMs: 10000 });
    for await (const event of denied.transcribeStream(chunks(pcmOf(wav), 3840), REALTIME_MODEL)) void event;
  } catch {
    refused = true;
  }
  check(refused, "a realtime upgrade with a wrong key is refused");
} finally {
  fake.kill();
}
