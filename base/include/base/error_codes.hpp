// The codes an error may carry to the page, one list for the desktop program and the sidecar.
// The page says each in the operator's language (web/core/failures.ts and the `failures`
// tables); a code it does not know gets a generic sentence. A code is never renamed: add one.
// Values named beside a code are filled into its sentence.
#pragma once

namespace mokrel::codes {

// ---- HUD packages (import_hud, import_hud_bytes, upload_hud_media)
inline constexpr char kHudNotAFile[] = "hud.not_a_file";            // path
inline constexpr char kHudTooLarge[] = "hud.too_large";             // max
inline constexpr char kHudInvalidZip[] = "hud.invalid_zip";         //
inline constexpr char kHudDamagedEntry[] = "hud.damaged_entry";     //
inline constexpr char kHudPathTraversal[] = "hud.path_traversal";   //
inline constexpr char kHudNoManifest[] = "hud.no_manifest";         //
inline constexpr char kHudSlugInvalid[] = "hud.slug_invalid";       // slug
inline constexpr char kHudSlugReserved[] = "hud.slug_reserved";     // slug
inline constexpr char kHudNameRequired[] = "hud.name_required";     //
inline constexpr char kHudEntryMissing[] = "hud.entry_missing";     // entry
inline constexpr char kHudMediaTooLarge[] = "hud.media_too_large";  // max
inline constexpr char kHudInstallFailed[] = "hud.install_failed";   // the disk refused a step

// ---- An installed HUD's files (read_hud_*, write_hud_*, upload/delete_hud_media, the folder)
inline constexpr char kHudNotInstalled[] = "hud.not_installed";         // slug
inline constexpr char kHudFileUnreadable[] = "hud.file_unreadable";     // file
inline constexpr char kHudFileNotSaved[] = "hud.file_not_saved";        // file
inline constexpr char kHudMediaNotSaved[] = "hud.media_not_saved";      //
inline constexpr char kHudMediaNotRemoved[] = "hud.media_not_removed";  //
inline constexpr char kHudFolderNotOpened[] = "hud.folder_not_opened";  //
inline constexpr char kHudNotRemoved[] = "hud.not_removed";             //

// ---- A .zip over the caps of an import (HUD packages, backups, cinematics packs)
inline constexpr char kZipTooManyEntries[] = "zip.too_many_entries";    // max (files)
inline constexpr char kZipUnpacksTooLarge[] = "zip.unpacks_too_large";  // max (MB)

// ---- A JSON file of ours or of a package (a HUD's manifest.json, its keybinds)
inline constexpr char kJsonInvalid[] = "json.invalid";            // file
inline constexpr char kJsonDuplicate[] = "json.duplicate_field";  // file, field
inline constexpr char kJsonMissing[] = "json.missing_field";      // file, field
inline constexpr char kJsonType[] = "json.wrong_type";            // file, field
inline constexpr char kJsonNotList[] = "json.not_a_list";  // file (a HUD's panel or keybinds)

// ---- Images (store_image, store_image_from_file)
inline constexpr char kImageTooLarge[] = "image.too_large";        // max
inline constexpr char kImageNotImage[] = "image.not_image";        //
inline constexpr char kImageNotAFile[] = "image.not_a_file";       // path
inline constexpr char kImageWriteFailed[] = "image.write_failed";  //

// ---- Backups (export_bundle, import_bundle)
inline constexpr char kBackupNotAFile[] = "backup.not_a_file";       // path
inline constexpr char kBackupTooLarge[] = "backup.too_large";        // max
inline constexpr char kBackupDamaged[] = "backup.damaged";           //
inline constexpr char kBackupNoData[] = "backup.no_data";            //
inline constexpr char kBackupChanged[] = "backup.changed";           //
inline constexpr char kBackupImages[] = "backup.images";             //
inline constexpr char kBackupWriteFailed[] = "backup.write_failed";  // path

// ---- Game launch (launch_hlae)
inline constexpr char kLaunchHlaeMissing[] = "launch.hlae_missing";      // path
inline constexpr char kLaunchHookMissing[] = "launch.hook_missing";      // path
inline constexpr char kLaunchGameMissing[] = "launch.game_missing";      // path
inline constexpr char kLaunchReaderMissing[] = "launch.reader_missing";  // path
inline constexpr char kLaunchReaderRefused[] = "launch.reader_refused";  // path
inline constexpr char kLaunchSpawnFailed[] = "launch.spawn_failed";      //

// ---- Sidecar: replays
inline constexpr char kReplayObserverPlaysNone[] = "replays.observer_plays_none";
inline constexpr char kReplayVmixOffline[] = "replays.vmix_offline";
inline constexpr char kReplayObsOffline[] = "replays.obs_offline";
inline constexpr char kReplayNoAddress[] = "replays.no_address";  // a connection without an address
inline constexpr char kReplayBufferOff[] = "replays.buffer_off";  // OBS replay buffer off
inline constexpr char kReplaySceneMissing[] = "replays.scene_missing";
inline constexpr char kReplayNoClip[] = "replays.no_clip";
inline constexpr char kReplayClipNotReady[] = "replays.clip_not_ready";  // clip, status
inline constexpr char kReplayNoSuchClip[] = "replays.no_such_clip";
inline constexpr char kReplaySettingsInvalid[] = "replays.settings_invalid";
inline constexpr char kReplayNotSaved[] = "replays.not_saved";  // the change could not be stored

// ---- Sidecar: observer engines and the memory reader
inline constexpr char kEngineModelInvalid[] = "engine.model_invalid";
inline constexpr char kEngineNoModel[] = "engine.no_model";  // an engine on without a model
inline constexpr char kEngineSettingInvalid[] = "engine.setting_invalid";  // setting
inline constexpr char kEngineReaderMissing[] = "engine.reader_missing";
inline constexpr char kEngineOffsetsMissing[] = "engine.offsets_missing";
inline constexpr char kEngineOffsetsIncomplete[] = "engine.offsets_incomplete";
// The installation's reader file is another sidecar's, started from the same program folder
// (path).
inline constexpr char kEngineReaderInUse[] = "engine.reader_in_use";

// ---- Sidecar: cinematics packs (uploads)
inline constexpr char kCinematicsBadMap[] = "cinematics.bad_map";
inline constexpr char kCinematicsEmptyPack[] = "cinematics.empty_pack";
inline constexpr char kCinematicsNoDataFolder[] = "cinematics.no_data_folder";
inline constexpr char kCinematicsInvalidPack[] = "cinematics.invalid_pack";
inline constexpr char kCinematicsNoManifest[] = "cinematics.no_manifest";
inline constexpr char kCinematicsUnsafePath[] = "cinematics.unsafe_path";

// ---- Sidecar: x-ray
inline constexpr char kXrayBadColor[] = "xray.bad_color";  // setting
inline constexpr char kXrayBadHud[] = "xray.bad_hud";

// ---- Sidecar: any settings section
inline constexpr char kSettingsNotObject[] = "settings.not_object";
inline constexpr char kSettingsInvalid[] = "settings.invalid";

// ---- A file the disk would not take (the sidecar's state and settings, uploads, the reader's
// lock): no room left (ENOSPC, EDQUOT), or a place that cannot be written (EROFS, EACCES, EPERM)
inline constexpr char kDiskFull[] = "disk.full";                 // file
inline constexpr char kDiskNotWritable[] = "disk.not_writable";  // file

// ---- Either server: a request's body (an upload's above all)
// It stopped arriving, or came too slowly, and was given up.
inline constexpr char kRequestTooSlow[] = "request.too_slow";
// The route takes one upload at a time and another is running: try again in a moment.
inline constexpr char kUploadBusy[] = "upload.busy";

// ---- The program's own store files (settings.json)
inline constexpr char kStoreUnreadable[] = "store.unreadable";  // file
// A folder, a FIFO, a device or a link to one where the file should be.
inline constexpr char kStoreNotAFile[] = "store.not_a_file";              // file
inline constexpr char kStoreSetAsideFailed[] = "store.set_aside_failed";  // file
inline constexpr char kStoreReadableKept[] = "store.readable_kept";       // file
inline constexpr char kStoreReadFailed[] = "store.read_failed";           // file
inline constexpr char kStoreNotSaved[] = "store.not_saved";               // file

// ---- Updates of the program (the updater plugin)
inline constexpr char kUpdateNotConfigured[] = "update.not_configured";
inline constexpr char kUpdateUnreachable[] = "update.unreachable";
inline constexpr char kUpdateReplyInvalid[] = "update.reply_invalid";
// The service answered that it cannot serve now (an HTTP 5xx: down for maintenance, busy).
inline constexpr char kUpdateServiceUnavailable[] = "update.service_unavailable";  // status
inline constexpr char kUpdateNoDownload[] = "update.no_download";
inline constexpr char kUpdateDownloadFailed[] = "update.download_failed";
inline constexpr char kUpdateSignatureInvalid[] = "update.signature_invalid";
inline constexpr char kUpdateStale[] = "update.stale";  // an offer the updater no longer holds
inline constexpr char kUpdateInstallFailed[] = "update.install_failed";  // path

// ---- The Google sign-in's loopback listener (its start, and its error event)
inline constexpr char kGoogleListenerFailed[] = "google.listener_failed";
inline constexpr char kGoogleExpired[] = "google.expired";
inline constexpr char kGoogleMissingPickup[] = "google.missing_pickup";

}  // namespace mokrel::codes
