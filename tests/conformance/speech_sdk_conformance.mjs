// Drives the fake speech service with the vendor's own SDK: REST transcriptions on the Voxtral 3 and older models
// (vocabulary phrases, the 2026 error bodies, a refused model), the model list, a refused key, and realtime
// streams of real speech, one of them on a refused model. Exits non-zero on the first difference.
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
const REALTIME_MODEL = "voxtral-mini-transcribe-realtime-3";
// This account's service offers neither: the REST call gets 400 "Invalid model", the realtime upgrade HTTP 403.
const REFUSED_MODEL = "voxtral-small-transcribe-3";
const REFUSED_REALTIME_MODEL = "voxtral-mini-transcribe-realtime-2602";

// The SDK's error for a 4XX: its status and the raw body.
async function failureOf(call) {
  try {
    await call();
  } catch (error) {
    return { status: error.statusCode, body: JSON.parse(error.body ?? "null") };
  }
  return { status: 0, body: null };
}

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

const fake = spawn(fakeProgram, ["--key", KEY, "--text", TEXT, "--deltas", PIECES.join("|"),
  "--refuse-models", [REFUSED_MODEL, REFUSED_REALTIME_MODEL].join(",")], {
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

  const file = { fileName: basename(wavPath), content: wav };
  const phrases = ["Acme Cloud, Pro", "Dr. Müller", "Murmex"];
  const newer = await client.audio.transcriptions.complete({
    model: "voxtral-mini-transcribe-3", file, contextBias: phrases,
  });
  check(newer.text === TEXT && newer.language === null, "Voxtral 3 takes phrases as context bias, names no pinned language");
  check(newer.usage?.serviceTier === "standard" && newer.usage?.prompt_tokens_details?.audio_tokens > 0
    && newer.finish_reason === "stop", "the SDK accepts the Voxtral 3 usage details and finish reason");
  const older = await failureOf(() => client.audio.transcriptions.complete({
    model: "voxtral-mini-2507", file, contextBias: phrases,
  }));
  check(older.status === 422 && older.body?.detail?.[0]?.msg?.includes("pattern"),
    "an older model refuses phrases in context bias with 422");
  const refusedModel = await failureOf(() => client.audio.transcriptions.complete({ model: REFUSED_MODEL, file }));
  check(refusedModel.status === 400 && refusedModel.body?.message === `Invalid model: ${REFUSED_MODEL}`
    && refusedModel.body?.raw_status_code === 400 && typeof refusedModel.body?.code === "string",
    "a model the service does not offer is refused with the 2026 error body");

  const models = await client.models.list();
  const realtime = models.data.find((card) => card.id === REALTIME_MODEL);
  check(realtime?.capabilities?.audioTranscriptionRealtime === true, "model list names the realtime model");
  check(models.data.some((card) => card.id === "voxtral-mini-transcribe-3" && card.capabilities?.audioTranscription),
    "model list names the Voxtral 3 file model");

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

  let refusedRealtime = null;
  try {
    for await (const event of stream.transcribeStream(chunks(pcmOf(wav), 3840), REFUSED_REALTIME_MODEL)) void event;
  } catch (error) {
    refusedRealtime = String(error?.message ?? error);
  }
  check(refusedRealtime !== null, "a realtime upgrade for a model the service does not offer is refused");
} finally {
  fake.kill();
}
