// The pointers into the toolkit and the tables that bind them, in the order in which they are
// resolved: the first missing symbol ends the load of its library.
#include "agent/security/kpz_symbols.h"

void *hKpzLibInst = nullptr;
void *hZtbLibInst = nullptr;
void *hKjniLibInst = nullptr;
void *hVrcsLibInst = nullptr;
const char *kpzkjni_SCCSInfo = nullptr;

decltype(&kpz_environment_open) kpz_env_open = nullptr;
decltype(&kpz_environment_init) kpz_env_init = nullptr;
decltype(&kpz_environment_close) kpz_env_close = nullptr;
decltype(&kpz_secure_soc_open) kpz_sec_soc_open = nullptr;
decltype(&kpz_secure_soc_init) kpz_sec_soc_init = nullptr;
decltype(&kpz_secure_soc_close) kpz_sec_soc_close = nullptr;
decltype(&kpz_secure_soc_read) kpz_sec_soc_read = nullptr;
decltype(&kpz_secure_soc_write) kpz_sec_soc_write = nullptr;
decltype(&kpz_attribute_set_buffer) kpz_attr_set_buffer = nullptr;
decltype(&kpz_attribute_get_buffer) kpz_attr_get_buffer = nullptr;
decltype(&kpz_attribute_set_numeric_value) kpz_attr_set_numeric_value = nullptr;
decltype(&kpz_attribute_get_numeric_value) kpz_attr_get_numeric_value = nullptr;
decltype(&kpz_attribute_set_enum) kpz_attr_set_enum = nullptr;
decltype(&kpz_attribute_get_enum) kpz_attr_get_enum = nullptr;
decltype(&kpz_attribute_get_cert_info) kpz_attr_get_cert_info = nullptr;
decltype(&kpz_attribute_set_callback) kpz_attr_set_callback = nullptr;
decltype(&kpz_strerror) kpz_str_error = nullptr;
decltype(&KPZKM_Init) kpzkm_init = nullptr;
decltype(&KPZKM_RemoveKeyDb) kpzkm_remove_key_db = nullptr;
decltype(&KPZKM_CreateNewKeyDb) kpzkm_create_new_key_db = nullptr;
decltype(&KPZKM_OpenKeyDb) kpzkm_open_key_db = nullptr;
decltype(&KPZKM_Free) kpzkm_free = nullptr;
decltype(&KPZKM_StoreCACert) kpzkm_store_ca_cert = nullptr;
decltype(&KPZKM_Base64DecodeFileToBuf) kpzkm_base64_decode_file_to_buf = nullptr;
decltype(&KPZKM_ExportCert) kpzkm_export_cert = nullptr;
decltype(&KPZKM_DeleteKey) kpzkm_delete_key = nullptr;
decltype(&KPZKM_CloseKeyDb) kpzkm_close_key_db = nullptr;
decltype(&KPZKM_ExtractCertItem) kpzkm_extract_cert_item = nullptr;
decltype(&KPZKM_InitCertItem) kpzkm_init_cert_item = nullptr;
decltype(&KPZKM_FreeCertItem) kpzkm_free_cert_item = nullptr;
decltype(&KPZKM_FreeLabelList) kpzkm_free_label_list = nullptr;
decltype(&KPZKM_GetKeyDbLabelList) kpzkm_get_key_db_label_list = nullptr;
decltype(&KPZKM_StashKeyDbPwd) kpzkm_stash_key_db_pwd = nullptr;
decltype(&KPZKM_GetKeyItemByLabel) kpzkm_get_key_item_by_label = nullptr;
decltype(&KPZKM_GetKeyItemListByLabel) kpzkm_get_key_item_list_by_label = nullptr;
decltype(&KPZKM_FreeKeyItemList) kpzkm_free_key_item_list = nullptr;
decltype(&KPZKM_ImportKeys) kpzkm_import_keys = nullptr;
decltype(&KPZKM_Malloc) kpzkm_malloc = nullptr;
decltype(&KPZKM_FreeKeyItem) kpzkm_free_key_item = nullptr;
decltype(&KPZKM_InsertKeyItem) kpzkm_insert_key_item = nullptr;
decltype(&KPZKM_GetPrivKeyInfoItemFromEPKIItem) kpzkm_get_priv_key_info_item_from_epki_item = nullptr;
decltype(&KPZKM_GetEPKIItemFromPrivateKey) kpzkm_get_epki_item_from_private_key = nullptr;
decltype(&KPZKM_FreePrivKeyInfoItem) kpzkm_free_priv_key_info_item = nullptr;
decltype(&KPZKM_FreeEPKIItem) kpzkm_free_epki_item = nullptr;
decltype(&VRC_Cleanup) kpzvrc_cleanup = nullptr;
decltype(&VRC_EVP_PKEY_size) kpzvrc_evp_pkey_size = nullptr;
decltype(&VRC_EVP_get_digestbyname) kpzvrc_evp_get_digestbyname = nullptr;
decltype(&VRC_EVP_MD_CTX_new) kpzvrc_evp_md_ctx_new = nullptr;
decltype(&VRC_EVP_MD_CTX_init) kpzvrc_evp_md_ctx_init = nullptr;
decltype(&VRC_EVP_DigestInit) kpzvrc_evp_digestinit = nullptr;
decltype(&VRC_EVP_DigestInit) kpzvrc_evp_verifyinit = nullptr;
decltype(&VRC_EVP_MD_CTX_free) kpzvrc_evp_md_ctx_free = nullptr;
decltype(&VRC_EVP_DigestUpdate) kpzvrc_evp_digestupdate = nullptr;
decltype(&VRC_EVP_DigestUpdate) kpzvrc_evp_verifyupdate = nullptr;
decltype(&VRC_EVP_VerifyFinal) kpzvrc_evp_verifyfinal = nullptr;
decltype(&VRC_EVP_MD_CTX_cleanup) kpzvrc_evp_md_ctx_cleanup = nullptr;
decltype(&VRC_EVP_ENCODE_CTX_new) kpzvrc_evp_encode_ctx_new = nullptr;
decltype(&VRC_EVP_ENCODE_CTX_free) kpzvrc_evp_encode_ctx_free = nullptr;
decltype(&VRC_EVP_DecodeInit) kpzvrc_evp_decodeinit = nullptr;
decltype(&VRC_EVP_DecodeUpdate) kpzvrc_evp_decodeupdate = nullptr;
decltype(&VRC_EVP_DecodeFinal) kpzvrc_evp_decodefinal = nullptr;
decltype(&VRC_EVP_PKEY_new) kpzvrc_evp_pkey_new = nullptr;
decltype(&VRC_d2i_PublicKey) kpzvrc_d2i_publickey = nullptr;
decltype(&VRC_EVP_MD_size) kpzvrc_evp_md_size = nullptr;
decltype(&VRC_EVP_MD_CTX_copy) kpzvrc_evp_md_ctx_copy = nullptr;
decltype(&VRC_EVP_MD_CTX_md) kpzvrc_evp_md_ctx_md = nullptr;
decltype(&VRC_EVP_DigestFinal) kpzvrc_evp_digestfinal = nullptr;
decltype(&VRC_EVP_PKEY_free) kpzvrc_evp_pkey_free = nullptr;
decltype(&VRC_Init) kpzvrc_init = nullptr;
decltype(&VRC_SetValue) kpzvrc_setvalue = nullptr;
decltype(&VRC_Attach) kpzvrc_attach = nullptr;
decltype(&VRC_Cleanup) kpzvrc_status_cleanup = nullptr;
decltype(&VRC_SelfTest) kpzvrc_selftest = nullptr;
decltype(&VRC_GetValue) kpzvrc_getvalue = nullptr;
decltype(&VRC_RAND_seed) kpzvrc_rand_seed = nullptr;

namespace qor::security {
namespace {

template <typename T>
void **slot(T &pointer) {
  return static_cast<void **>(static_cast<void *>(&pointer));
}

const KpzSymbol kSsl[] = {
    {"kpz_environment_open", "kpz_environment_open", slot(kpz_env_open)},
    {"kpz_environment_init", "kpz_environment_init", slot(kpz_env_init)},
    {"kpz_environment_close", "kpz_environment_close", slot(kpz_env_close)},
    {"kpz_secure_soc_open", "kpz_secure_soc_open", slot(kpz_sec_soc_open)},
    {"kpz_secure_soc_init", "kpz_secure_soc_init", slot(kpz_sec_soc_init)},
    {"kpz_secure_soc_close", "kpz_secure_soc_close", slot(kpz_sec_soc_close)},
    {"kpz_secure_soc_read", "kpz_secure_soc_read", slot(kpz_sec_soc_read)},
    {"kpz_secure_soc_write", "kpz_secure_soc_write", slot(kpz_sec_soc_write)},
    {"kpz_attribute_set_buffer", "kpz_attribute_set_buffer", slot(kpz_attr_set_buffer)},
    {"kpz_attribute_get_buffer", "kpz_attribute_get_buffer", slot(kpz_attr_get_buffer)},
    {"kpz_attribute_set_numeric_value", "kpz_attribute_set_numeric_value", slot(kpz_attr_set_numeric_value)},
    {"kpz_attribute_get_numeric_value", "kpz_attribute_get_numeric_value", slot(kpz_attr_get_numeric_value)},
    {"kpz_attribute_set_enum", "kpz_attribute_set_enum", slot(kpz_attr_set_enum)},
    {"kpz_attribute_get_enum", "kpz_attribute_get_enum", slot(kpz_attr_get_enum)},
    {"kpz_attribute_get_cert_info", "kpz_attribute_get_cert_info", slot(kpz_attr_get_cert_info)},
    {"kpz_attribute_set_callback", "kpz_attribute_set_callback", slot(kpz_attr_set_callback)},
    {"kpz_strerror", "kpz_strerror", slot(kpz_str_error)},
};

const KpzSymbol kKm[] = {
    {"KPZKM_Init", "KPZKM_Init", slot(kpzkm_init)},
    {"KPZKM_RemoveKeyDb", "KPZKM_RemoveKeyDb", slot(kpzkm_remove_key_db)},
    {"KPZKM_CreateNewKeyDb", "KPZKM_CreateNewKeyDb", slot(kpzkm_create_new_key_db)},
    {"KPZKM_OpenKeyDb", "KPZKM_OpenKeyDb", slot(kpzkm_open_key_db)},
    {"KPZKM_Free", "KPZKM_Free", slot(kpzkm_free)},
    {"KPZKM_StoreCACert", "KPZKM_StoreCACert", slot(kpzkm_store_ca_cert)},
    {"KPZKM_Base64DecodeFileToBuf", "KPZKM_Base64DecodeFileToBuf", slot(kpzkm_base64_decode_file_to_buf)},
    {"KPZKM_ExportCert", "KPZKM_ExportCert", slot(kpzkm_export_cert)},
    {"KPZKM_DeleteKey", "KPZKM_DeleteKey", slot(kpzkm_delete_key)},
    {"KPZKM_CloseKeyDb", "KPZKM_CloseKeyDb", slot(kpzkm_close_key_db)},
    {"KPZKM_ExtractCertItem", "KPZKM_ExtractCertItem", slot(kpzkm_extract_cert_item)},
    {"KPZKM_InitCertItem", "KPZKM_InitCertItem", slot(kpzkm_init_cert_item)},
    {"KPZKM_FreeCertItem", "KPZKM_FreeCertItem", slot(kpzkm_free_cert_item)},
    {"KPZKM_FreeLabelList", "KPZKM_FreeLabelList", slot(kpzkm_free_label_list)},
    {"KPZKM_GetKeyDbLabelList", "KPZKM_GetKeyDbLabelList", slot(kpzkm_get_key_db_label_list)},
    {"KPZKM_StashKeyDbPwd", "KPZKM_StashKeyDbPwd", slot(kpzkm_stash_key_db_pwd)},
    {"KPZKM_GetKeyItemByLabel", "KPZKM_GetKeyItemByLabel", slot(kpzkm_get_key_item_by_label)},
    {"KPZKM_GetKeyItemListByLabel", "KPZKM_GetKeyItemListByLabel", slot(kpzkm_get_key_item_list_by_label)},
    {"KPZKM_FreeKeyItemList", "KPZKM_FreeKeyItemList", slot(kpzkm_free_key_item_list)},
    {"KPZKM_ImportKeys", "KPZKM_ImportKeys", slot(kpzkm_import_keys)},
    {"KPZKM_Malloc", "KPZKM_Malloc", slot(kpzkm_malloc)},
    {"KPZKM_FreeKeyItem", "KPZKM_FreeKeyItem", slot(kpzkm_free_key_item)},
    {"KPZKM_InsertKeyItem", "KPZKM_InsertKeyItem", slot(kpzkm_insert_key_item)},
    {"KPZKM_GetPrivKeyInfoItemFromEPKIItem", "KPZKM_GetPrivKeyInfoItemFromEPKIItem", slot(kpzkm_get_priv_key_info_item_from_epki_item)},
    {"KPZKM_GetEPKIItemFromPrivateKey", "KPZKM_GetEPKIItemFromPrivateKey", slot(kpzkm_get_epki_item_from_private_key)},
    {"KPZKM_FreePrivKeyInfoItem", "KPZKM_FreePrivKeyInfoItem", slot(kpzkm_free_priv_key_info_item)},
    {"KPZKM_FreeEPKIItem", "KPZKM_FreeEPKIItem", slot(kpzkm_free_epki_item)},
};

const KpzSymbol kVrc[] = {
    {"VRC_Cleanup", "kpzvrc_cleanup", slot(kpzvrc_cleanup)},
    {"VRC_EVP_PKEY_size", "kpzvrc_evp_pkey_size", slot(kpzvrc_evp_pkey_size)},
    {"VRC_EVP_get_digestbyname", "kpzvrc_evp_get_digestbyname", slot(kpzvrc_evp_get_digestbyname)},
    {"VRC_EVP_MD_CTX_new", "kpzvrc_evp_md_ctx_new", slot(kpzvrc_evp_md_ctx_new)},
    {"VRC_EVP_MD_CTX_init", "kpzvrc_evp_md_ctx_init", slot(kpzvrc_evp_md_ctx_init)},
    {"VRC_EVP_DigestInit", "kpzvrc_evp_digestinit", slot(kpzvrc_evp_digestinit)},
    {"VRC_EVP_DigestInit", "kpzvrc_evp_verifyinit", slot(kpzvrc_evp_verifyinit)},
    {"VRC_EVP_MD_CTX_free", "kpzvrc_evp_md_ctx_free", slot(kpzvrc_evp_md_ctx_free)},
    {"VRC_EVP_DigestUpdate", "kpzvrc_evp_digestupdate", slot(kpzvrc_evp_digestupdate)},
    {"VRC_EVP_DigestUpdate", "kpzvrc_evp_verifyupdate", slot(kpzvrc_evp_verifyupdate)},
    {"VRC_EVP_VerifyFinal", "kpzvrc_evp_verifyfinal", slot(kpzvrc_evp_verifyfinal)},
    {"VRC_EVP_MD_CTX_cleanup", "kpzvrc_evp_md_ctx_cleanup", slot(kpzvrc_evp_md_ctx_cleanup)},
    {"VRC_EVP_ENCODE_CTX_new", "kpzvrc_evp_encode_ctx_new", slot(kpzvrc_evp_encode_ctx_new)},
    {"VRC_EVP_ENCODE_CTX_free", "kpzvrc_evp_encode_ctx_free", slot(kpzvrc_evp_encode_ctx_free)},
    {"VRC_EVP_DecodeInit", "kpzvrc_evp_decodeinit", slot(kpzvrc_evp_decodeinit)},
    {"VRC_EVP_DecodeUpdate", "kpzvrc_evp_decodeupdate", slot(kpzvrc_evp_decodeupdate)},
    {"VRC_EVP_DecodeFinal", "kpzvrc_evp_decodefinal", slot(kpzvrc_evp_decodefinal)},
    {"VRC_EVP_PKEY_new", "kpzvrc_evp_pkey_new", slot(kpzvrc_evp_pkey_new)},
    {"VRC_d2i_PublicKey", "kpzvrc_d2i_publickey", slot(kpzvrc_d2i_publickey)},
    {"VRC_EVP_MD_size", "kpzvrc_evp_md_size", slot(kpzvrc_evp_md_size)},
    {"VRC_EVP_MD_CTX_copy", "kpzvrc_evp_md_ctx_copy", slot(kpzvrc_evp_md_ctx_copy)},
    {"VRC_EVP_MD_CTX_md", "kpzvrc_evp_md_ctx_md", slot(kpzvrc_evp_md_ctx_md)},
    {"VRC_EVP_DigestFinal", "kpzvrc_evp_digestfinal", slot(kpzvrc_evp_digestfinal)},
    {"VRC_EVP_PKEY_free", "kpzvrc_evp_pkey_free", slot(kpzvrc_evp_pkey_free)},
    {"VRC_Init", "kpzvrc_init", slot(kpzvrc_init)},
    {"VRC_SetValue", "kpzvrc_setvalue", slot(kpzvrc_setvalue)},
    {"VRC_Attach", "kpzvrc_attach", slot(kpzvrc_attach)},
    {"VRC_Cleanup", "kpzvrc_status_cleanup", slot(kpzvrc_status_cleanup)},
    {"VRC_SelfTest", "kpzvrc_selftest", slot(kpzvrc_selftest)},
    {"VRC_GetValue", "kpzvrc_getvalue", slot(kpzvrc_getvalue)},
    {"VRC_RAND_seed", "kpzvrc_rand_seed", slot(kpzvrc_rand_seed)},
};

const KpzSymbol kKjni[] = {
    {"kpzkjni_SCCSInfo", "kpzkjni_SCCSInfo", slot(kpzkjni_SCCSInfo)},
};

}  // namespace

const KpzLibrary kSslLibrarySymbols{kSsl, sizeof kSsl / sizeof kSsl[0],
                                     "WARNING - No %s library file loaded, error message: %s",
                                     "ERROR - LOAD_SYMBOL for %s"};
const KpzLibrary kKmLibrarySymbols{kKm, sizeof kKm / sizeof kKm[0],
                                    "WARNING - No %s library file loaded, error message: %s",
                                    "ERROR - dlsym for %s"};
const KpzLibrary kKjniLibrarySymbols{kKjni, sizeof kKjni / sizeof kKjni[0],
                                      "Cannot load library file%s, error message: %s",
                                      "ERROR - LOAD_SYMBOL for %s"};
const KpzLibrary kVrcLibrarySymbols{kVrc, sizeof kVrc / sizeof kVrc[0],
                                     "WARNING - No %s library file loaded, error message: %s",
                                     "ERROR - LOAD_SYMBOL for %s"};

}  // namespace qor::security
