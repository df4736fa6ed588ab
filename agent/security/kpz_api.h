// The agent's pointers into the run-time loaded toolkit: one per toolkit function, NULL while its
// library is not loaded. Agent code calls the toolkit only through these (it never links it).
#pragma once

#include <kpzkit/kpzkm.h>
#include <kpzkit/kpzssl.h>
#include <kpzkit/kpzvrc.h>

// Library handles, NULL while not loaded.
extern void *hKpzLibInst;   // libkpz7ssl.so
// Each library has its own handle, so one can be loaded while another is not; the function
// pointers below are grouped by library in the same way.
extern void *hZtbLibInst;   // libkpz7km.so
// No group of function pointers below belongs to this library; the three groups are for the other
// handles.
extern void *hKjniLibInst;  // libkpz7kjni.so
// Its group holds more pointers than functions: VRC_Cleanup, VRC_EVP_DigestInit and
// VRC_EVP_DigestUpdate each stand behind two of them.
extern void *hVrcsLibInst;  // libkpz7vrcs.so
// The version library's text, NULL while not loaded.
extern const char *kpzkjni_SCCSInfo;

// libkpz7ssl.so
extern decltype(&kpz_environment_open) kpz_env_open;
// decltype takes the type from the toolkit's header without using the function, so no link
// reference arises. If a signature changes there, calls that no longer fit fail to compile.
extern decltype(&kpz_environment_init) kpz_env_init;
// extern only declares the pointer. A further toolkit function needs its line here and also one
// definition in a source file, or the link fails.
extern decltype(&kpz_environment_close) kpz_env_close;
extern decltype(&kpz_secure_soc_open) kpz_sec_soc_open;
extern decltype(&kpz_secure_soc_init) kpz_sec_soc_init;
extern decltype(&kpz_secure_soc_close) kpz_sec_soc_close;
// Calling through a NULL pointer is undefined behaviour, so the libraries must be loaded before
// code that uses these runs.
extern decltype(&kpz_secure_soc_read) kpz_sec_soc_read;
// The pointers are plain variables without a lock or atomics, so loading and unloading must not
// overlap with calls from other threads.
extern decltype(&kpz_secure_soc_write) kpz_sec_soc_write;
extern decltype(&kpz_attribute_set_buffer) kpz_attr_set_buffer;
extern decltype(&kpz_attribute_get_buffer) kpz_attr_get_buffer;
extern decltype(&kpz_attribute_set_numeric_value) kpz_attr_set_numeric_value;
extern decltype(&kpz_attribute_get_numeric_value) kpz_attr_get_numeric_value;
extern decltype(&kpz_attribute_set_enum) kpz_attr_set_enum;
extern decltype(&kpz_attribute_get_enum) kpz_attr_get_enum;
extern decltype(&kpz_attribute_get_cert_info) kpz_attr_get_cert_info;
extern decltype(&kpz_attribute_set_callback) kpz_attr_set_callback;
// The pointers have names slightly different from the toolkit's functions, so both can be declared
// in one source file.
extern decltype(&kpz_strerror) kpz_str_error;

// libkpz7km.so
extern decltype(&KPZKM_Init) kpzkm_init;
// In this group pointer and function can differ in little more than case and underscores, as
// kpzkm_free and KPZKM_Free do. Writing the toolkit's spelling in agent code would bring in the
// link reference that the pointers avoid.
extern decltype(&KPZKM_RemoveKeyDb) kpzkm_remove_key_db;
extern decltype(&KPZKM_CreateNewKeyDb) kpzkm_create_new_key_db;
extern decltype(&KPZKM_OpenKeyDb) kpzkm_open_key_db;
extern decltype(&KPZKM_Free) kpzkm_free;
extern decltype(&KPZKM_StoreCACert) kpzkm_store_ca_cert;
extern decltype(&KPZKM_Base64DecodeFileToBuf) kpzkm_base64_decode_file_to_buf;
extern decltype(&KPZKM_ExportCert) kpzkm_export_cert;
extern decltype(&KPZKM_DeleteKey) kpzkm_delete_key;
extern decltype(&KPZKM_CloseKeyDb) kpzkm_close_key_db;
extern decltype(&KPZKM_ExtractCertItem) kpzkm_extract_cert_item;
extern decltype(&KPZKM_InitCertItem) kpzkm_init_cert_item;
extern decltype(&KPZKM_FreeCertItem) kpzkm_free_cert_item;
extern decltype(&KPZKM_FreeLabelList) kpzkm_free_label_list;
extern decltype(&KPZKM_GetKeyDbLabelList) kpzkm_get_key_db_label_list;
extern decltype(&KPZKM_StashKeyDbPwd) kpzkm_stash_key_db_pwd;
extern decltype(&KPZKM_GetKeyItemByLabel) kpzkm_get_key_item_by_label;
extern decltype(&KPZKM_GetKeyItemListByLabel) kpzkm_get_key_item_list_by_label;
extern decltype(&KPZKM_FreeKeyItemList) kpzkm_free_key_item_list;
extern decltype(&KPZKM_ImportKeys) kpzkm_import_keys;
extern decltype(&KPZKM_Malloc) kpzkm_malloc;
extern decltype(&KPZKM_FreeKeyItem) kpzkm_free_key_item;
extern decltype(&KPZKM_InsertKeyItem) kpzkm_insert_key_item;
extern decltype(&KPZKM_GetPrivKeyInfoItemFromEPKIItem) kpzkm_get_priv_key_info_item_from_epki_item;
extern decltype(&KPZKM_GetEPKIItemFromPrivateKey) kpzkm_get_epki_item_from_private_key;
extern decltype(&KPZKM_FreePrivKeyInfoItem) kpzkm_free_priv_key_info_item;
extern decltype(&KPZKM_FreeEPKIItem) kpzkm_free_epki_item;

// libkpz7vrcs.so. The verify init and update are the digest init and update under a second
// name, and both clean-ups are VRC_Cleanup: the signature check uses them as separate steps.
extern decltype(&VRC_Cleanup) kpzvrc_cleanup;
extern decltype(&VRC_EVP_PKEY_size) kpzvrc_evp_pkey_size;
extern decltype(&VRC_EVP_get_digestbyname) kpzvrc_evp_get_digestbyname;
extern decltype(&VRC_EVP_MD_CTX_new) kpzvrc_evp_md_ctx_new;
extern decltype(&VRC_EVP_MD_CTX_init) kpzvrc_evp_md_ctx_init;
extern decltype(&VRC_EVP_DigestInit) kpzvrc_evp_digestinit;
// This has the same type as kpzvrc_evp_digestinit but is a variable of its own: setting or
// clearing one leaves the other as it was.
extern decltype(&VRC_EVP_DigestInit) kpzvrc_evp_verifyinit;
extern decltype(&VRC_EVP_MD_CTX_free) kpzvrc_evp_md_ctx_free;
extern decltype(&VRC_EVP_DigestUpdate) kpzvrc_evp_digestupdate;
extern decltype(&VRC_EVP_DigestUpdate) kpzvrc_evp_verifyupdate;
extern decltype(&VRC_EVP_VerifyFinal) kpzvrc_evp_verifyfinal;
extern decltype(&VRC_EVP_MD_CTX_cleanup) kpzvrc_evp_md_ctx_cleanup;
extern decltype(&VRC_EVP_ENCODE_CTX_new) kpzvrc_evp_encode_ctx_new;
extern decltype(&VRC_EVP_ENCODE_CTX_free) kpzvrc_evp_encode_ctx_free;
extern decltype(&VRC_EVP_DecodeInit) kpzvrc_evp_decodeinit;
extern decltype(&VRC_EVP_DecodeUpdate) kpzvrc_evp_decodeupdate;
extern decltype(&VRC_EVP_DecodeFinal) kpzvrc_evp_decodefinal;
extern decltype(&VRC_EVP_PKEY_new) kpzvrc_evp_pkey_new;
extern decltype(&VRC_d2i_PublicKey) kpzvrc_d2i_publickey;
extern decltype(&VRC_EVP_MD_size) kpzvrc_evp_md_size;
extern decltype(&VRC_EVP_MD_CTX_copy) kpzvrc_evp_md_ctx_copy;
extern decltype(&VRC_EVP_MD_CTX_md) kpzvrc_evp_md_ctx_md;
extern decltype(&VRC_EVP_DigestFinal) kpzvrc_evp_digestfinal;
extern decltype(&VRC_EVP_PKEY_free) kpzvrc_evp_pkey_free;
extern decltype(&VRC_Init) kpzvrc_init;
extern decltype(&VRC_SetValue) kpzvrc_setvalue;
extern decltype(&VRC_Attach) kpzvrc_attach;
// This is the second pointer to VRC_Cleanup, beside kpzvrc_cleanup, and it too has to be filled
// and cleared separately.
extern decltype(&VRC_Cleanup) kpzvrc_status_cleanup;
extern decltype(&VRC_SelfTest) kpzvrc_selftest;
extern decltype(&VRC_GetValue) kpzvrc_getvalue;
// A function's address is good only while its library stays loaded, so a copy of one of these
// pointers must not be kept past the unload.
extern decltype(&VRC_RAND_seed) kpzvrc_rand_seed;
